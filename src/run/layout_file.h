#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The stitcher's record of where each calibration put each camera (stitchedVideo.layout.json, beside the
// panorama), in whole panorama pixels with (0, 0) the panorama's top-left pixel.
namespace outputs {

struct CameraPlace {
    int video = 0;                        // 1 for the first camera given
    int firstColumn = 0, lastColumn = 0;  // inclusive
    int firstRow = 0, lastRow = 0;
    std::vector<cv::Point> outline;  // the frame's border carried into the panorama, in order around it
};

struct CalibrationLayout {
    int firstFrameSet = 0;
    cv::Size panorama;
    std::vector<CameraPlace> cameras;  // in input order
};

// How a camera's start offset was settled (the file's "startOffsets").
struct StartOffsetRecord {
    int video = 0;  // 1 for the first camera given
    int offsetFrames = 0;
    std::string from;  // "sound", "movement", "setting", "off" or "unsure"
    double confidence = 0;
};

extern const char* const kLayoutFile;

// Every calibration of the run in order; empty when the file is missing or cannot be read.
std::vector<CalibrationLayout> readLayoutFile(const std::string& fileName);

// The cameras' start offsets in input order; empty when the file is missing, cannot be read or has none.
std::vector<StartOffsetRecord> readStartOffsets(const std::string& fileName);

// "#1 13 (sound, 0.98), #2 6 (sound, 0.97), #3 0 (sound, 0.98)"; given offsets carry no confidence.
std::string describeStartOffsets(const std::vector<StartOffsetRecord>& offsets);

// The frames skipped at the start of camera video (1 for the first): the panorama's frame k shows that
// camera's frame k + offset. 0 when the file does not say.
int cameraOffsetFrames(const std::vector<StartOffsetRecord>& offsets, int video);

// "#1 columns 0 to 428, #2 columns 312 to 702, #3 columns 581 to 1001" (a range reads the same with a
// negative start: "-2 to 1279")
std::string describeCameraPlaces(const CalibrationLayout& layout);

}  // namespace outputs
