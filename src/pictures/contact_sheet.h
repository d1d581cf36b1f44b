#pragma once

#include <opencv2/core.hpp>
#include <string>

namespace pictures {

// contact.png: every Nth frame of the panned video in a grid, each labelled with its frame number
// (counted from 0), so that a subject cut at the window's edge or a black band shows without playing it.
constexpr int kContactColumns = 6;
constexpr int kContactTileWidth = 320;
// About this many frames are shown, whatever the video's length.
constexpr int kContactFramesShown = 24;

// Every how many frames one is shown for a video of this many frames.
int contactStep(long frames);

struct ContactSheet {
    cv::Mat picture;
    int step = 1;
    int shown = 0;
    cv::Size tile;
};

// Empty picture when the video cannot be read or holds no frame.
ContactSheet contactSheet(const std::string& pannedVideo, long frames);

}  // namespace pictures
