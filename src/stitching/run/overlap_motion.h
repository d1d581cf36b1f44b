#pragma once
// What moves where two neighbouring cameras see the same part of the scene, frame by frame, to find when
// each started without their sound (start_offsets.h). A calibration needs frames filmed at one moment; the
// overlap does not: the static scene matches across any two frames of fixed cameras, so the first frame of
// each gives a rough homography, and through it the change in each cell of the overlap can be compared.
#include <opencv2/core.hpp>
#include <string>
#include <vector>

// The first frames of an input, grey and small.
struct MotionClip {
    std::vector<cv::Mat> frames;  // CV_8U
    std::string problem;          // empty when at least two frames were read
};

// At most `frames` frames from the start of the video at path, scaled (never up) to at most `width` pixels
// wide, in step with the video's time as the stitching run reads it (camera_step.h): a frame the file lost
// is filled by the next one, so that a damaged camera's movement is not found early by the frames it lost.
MotionClip readMotionClip(const std::string& path, int frames, int width);

// Where b's view lies in a's: the homography from b's pixels to a's, from their first frames' features;
// empty when they share too little to tell.
cv::Mat roughOverlap(const cv::Mat& a, const cv::Mat& b);

// The change in each cell of the part of a's view that b sees too, from each frame to the next: row t is
// the change from frame t to t + 1, one column per cell, CV_64F; `inA` as a saw it, `inB` as b saw it
// (carried into a's pixels by bToA).
struct OverlapChange {
    cv::Mat inA, inB;
    int cells() const { return inA.cols; }
    // The most any cell's change rises above its usual (median) level, in the view where it rises least, in
    // grey levels: sensor noise and compression move it by well under one, a person crossing the overlap by
    // tens.
    double movementSeen() const;
};
OverlapChange overlapChange(const MotionClip& a, const MotionClip& b, const cv::Mat& bToA);

// What the cameras' change is compared by: per cell, how its change moves from each step to the next (the
// series' differences, one row fewer), divided by the cell's own spread of them plus half a grey level.
// The differences mark when a movement enters and leaves a cell, which gives a far narrower correlation
// peak than the change itself (whose slow swells, a person taking seconds to cross, match at many lags);
// the division lets every cell that saw movement count alike, the spread added keeping cells that saw
// only noise weak.
cv::Mat changeSteps(const cv::Mat& changes);
