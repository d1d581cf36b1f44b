#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "layout_file.h"
#include "output_files.h"
#include "video_facts.h"

// What a finished job made, gathered from the files in its output directory.
struct JobSummary {
    std::filesystem::path directory;
    int cameras = 0;
    VideoFacts stitched;
    std::vector<outputs::CalibrationLayout> layouts;
    std::vector<outputs::StartOffsetRecord> startOffsets;
    std::vector<outputs::TrackerLine> tracker;
    std::vector<outputs::PanPoint> pans;
    VideoFacts panned;
    VideoFacts shareable;                         // outputVideo.mp4
    std::optional<VideoFacts> shareablePanorama;  // panorama.mp4, when the job wrote it
    std::vector<std::string> pictures;            // file names in the directory, of those that were made
    double seconds = 0;                           // the whole job's time
    // The stitching's logs, by name: stitch.log, or those of a job stitched in segments.
    std::vector<std::string> stitchLogs = {outputs::kStitchLog};
};

JobSummary gatherSummary(const std::filesystem::path& directory, int cameras, double seconds);

// The lines printed at the end of a run, each file with its full path.
std::string formatSummary(const JobSummary& summary);

// "236 of the 237 tracked (frames 3 to 239 of the panorama's 0 to 239)": the tracker lines' own count, and
// the frames they cover beside the panorama's.
std::string describeTracking(const std::vector<outputs::TrackerLine>& lines, long panoramaFrames);

// "150 frames, 29.97 fps, 5.01 s" or "unreadable (reason)".
std::string describeVideo(const VideoFacts& facts);
