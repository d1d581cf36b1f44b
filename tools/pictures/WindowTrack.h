#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Where the panned video's window lay in the panorama on each frame, found by matching each panned frame
// against the panorama frame it was cut from. Measured from the two files, so the picture shows what the
// panning stage did, not what it was asked to do.
struct WindowPlace {
    bool found = false;  // false where the match is too weak to trust (a featureless stretch of panorama)
    cv::Rect window;     // in panorama pixels
};

// A panned frame is matched at 1/kMatchReduction of its size, enough to place it within a few pixels.
constexpr int kMatchReduction = 4;

// The window's place in one frame pair; not found when the crop is larger than the panorama.
WindowPlace locateWindow(const cv::Mat& panorama, const cv::Mat& panned);

// One entry per frame of the shorter video; empty when either cannot be opened.
std::vector<WindowPlace> locateWindows(const std::string& panoramaVideo, const std::string& pannedVideo);
