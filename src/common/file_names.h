#pragma once

// The fixed names of the files the stages hand to each other in a working directory: every program and
// the whole job take them from here, so that a stage and the one after it cannot disagree.
namespace file_names {
// The panorama, written by the stitcher.
constexpr const char* kStitchedVideo = "stitchedVideo.mpeg";
// The tracker lines, one a frame, read by the panning stage.
constexpr const char* kTrackerFile = "tracking_output.txt";
// The tracker's regions side file beside kTrackerFile (what regionsFileName gives for it).
constexpr const char* kRegionsFile = "tracking_output.regions.txt";
// The pan files the converter writes and the panning stage reads.
constexpr const char* kRoiPoints = "initialROIDataOpenCV.yaml";
constexpr const char* kPanPoints = "panDataPointsOut.yaml";
// The panned video.
constexpr const char* kPannedVideo = "outputVideo.avi";
}  // namespace file_names
