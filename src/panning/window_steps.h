#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "panning/pan_run.h"

// The window's way through one run of the panning stage, as the stage takes it and as a picture of the
// run replays it from the pan file.

// How the run's window starts on its canvas: as wide as the output, or, when upscaling lets it be narrower,
// as wide as the canvas allows. fits is false when even the narrowest window allowed is larger than the
// canvas.
struct WindowFit {
    bool fits = false;
    int narrowest = 0;  // the narrowest width allowed
    int widest = 0;     // the widest width the canvas holds
};
WindowFit fitWindow(PanRun& run);

// One frame of the stage's loop, frames counted from 1: the pan the tables start on this frame, if any,
// then the window's step.
void stepWindow(PanRun& run, int frameNumber);

// The panorama region the window's crop takes on each of frames 1..frames, for a run whose output size,
// upscaling, rate, input size and tables are set; empty when no window fits. The window's "Motion has
// stopped" lines are kept off standard output.
std::vector<cv::Rect> replayWindow(PanRun& run, int frames);
