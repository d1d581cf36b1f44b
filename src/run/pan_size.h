#pragma once

#include <opencv2/core.hpp>
#include <string>

// The size the whole job pans at, for the output size a user asked for and the panorama it got.
struct PanSize {
    cv::Size output;       // what scenecast-pan writes (--size)
    bool upscale = false;  // scenecast-pan --upscale
    std::string note;      // why the size differs from what was asked, or how it is met; empty when neither
};

// The asked size when the panorama holds a window of it; else, with upscaling allowed and a panorama that
// holds a window of 1/1.5 of it, the asked size scaled up; else the largest even size of the asked size's
// aspect that the panorama holds.
PanSize choosePanSize(cv::Size asked, cv::Size panorama, bool upscale);

// The largest size with even sides and, as near as even sides allow, the aspect of `aspect` that fits in
// `bounds` (16x16 at the least).
cv::Size largestEvenSizeWithin(cv::Size aspect, cv::Size bounds);
