#pragma once

#include <opencv2/core.hpp>
#include <optional>

#include "panning/ClippedFrame.h"

// One pan of the pan points file: when it starts, how long it lasts, and the window's target centre x and,
// when the entry gives them, its target centre y and width.
struct PanEntry {
    int frameStart = 0;
    float seconds = 0;
    int location = 0;
    std::optional<int> locationY;
    std::optional<int> width;
};

// Starts a pan as the panning stage does: the target width (the window's current one when the entry gives
// none) is clamped into what the canvas allows, then the target centre (y = defaultY when the entry gives
// none) for a window of that width, and the window moves there from wherever it is.
void startPan(ClippedFrame& window, const PanEntry& pan, cv::Size canvas, int defaultY);
