#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "common/file_names.h"
#include "panning/ClippedFrame.h"

// What the pan files said, by frame. A pan's target y ("location_y") and width ("width") are optional
// keys: their maps hold only the pans that give them (of two entries for one frame the later one wins,
// with or without the key).
struct PanTables {
    std::map<int, int> roiLocationMap;  // read as the stage always has, consulted by nothing
    std::map<int, float> panningTimeMap;
    std::map<int, int> panningLocationMap;
    std::map<int, int> panningLocationYMap;
    std::map<int, int> panningWidthMap;
};

// One run of the panning stage, handed down through it: the window, the rates, the input's size, the pan
// tables and the pan files. The members from clippedWidth to panPointsFilename are the stage's fixed
// settings under their fixed names and with their built-in values; writeClippedVideo.h gives the
// process-wide run's ones their fixed process-wide names.
struct PanRun {
    // The output and the window: every output frame is clippedWidth x clippedHeight, which is also the
    // window's size at the start; its centre starts at (initialX, initialY), and initialY is the target y
    // of every pan that gives none. With upscale the window may be narrower than the output (to 1/1.5).
    double clippedWidth = 800;
    double clippedHeight = 600;
    double initialX = 800;
    double initialY = 390;
    bool upscale = false;
    ClippedFrame cf{static_cast<int>(initialX), static_cast<int>(initialY), static_cast<int>(clippedWidth),
                    static_cast<int>(clippedHeight), 25};
    // The output's rate, and the window's pan timing at its whole part: the input's rate, or its true one
    // (input_frame_rate.h).
    double fps = 25;
    // The opened input's frame size.
    double dWidth = 0;
    double dHeight = 0;
    // The pan files the converter writes, and what they said.
    std::string roiPointsFilename = file_names::kRoiPoints;
    std::string panPointsFilename = file_names::kPanPoints;
    PanTables tables;

    cv::Size outputSize() const {
        return cv::Size(static_cast<int>(clippedWidth), static_cast<int>(clippedHeight));
    }
    cv::Size inputSize() const { return cv::Size(static_cast<int>(dWidth), static_cast<int>(dHeight)); }
};
