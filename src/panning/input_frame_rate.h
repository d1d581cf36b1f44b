#pragma once

#include <string>

// The frame rate the panning stage works at, and how it was found. A rate the video reports from 1 to
// below 100 is taken as it is. A report of 100 or more (MPEG program streams whose frames lack header
// timestamps report 90000) or below 1 is not believed: then the spacing of the first frames' timestamps
// tells the true rate, and only when they do not either does the current rate stay.
struct FrameRateChoice {
    double fps = 0;
    // One line for the user saying which rate is used and why; empty when the reported rate was taken.
    std::string note;
};

// Rates at or above this are container artefacts, not frame rates; below the lower bound the window
// could not count frames per second.
constexpr double kLowestFrameRate = 1;
constexpr double kImplausibleFrameRate = 100;

bool isPlausibleFrameRate(double fps);

// Chooses the rate for the video file whose capture reported `reported`; `fallback` is used when no
// plausible rate can be found. Opens the file once more to read its packets' timestamps when needed.
FrameRateChoice chooseFrameRate(const std::string& videoFile, double reported, double fallback);

// The rate that the timestamps of the first frames of a video file show (the median spacing of up to
// `frames` frames, read from the container's packets without decoding them), or 0 when there are too few
// frames with timestamps or they are not spaced evenly enough to tell one.
double frameRateFromTimestamps(const std::string& videoFile, int frames);
