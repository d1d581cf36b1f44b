#pragma once

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

// Marks which input a panorama region comes from: every channel of input j's frame (of n inputs) becomes
// v * (0.5 + j/n) + j, saturated.
void applySeamTint(cv::Mat& frame, int input, int inputs);
// Tinted copies of a frame set (in input order), for composing while the frames themselves serve calibration.
std::vector<cv::Mat> seamTinted(const std::vector<cv::Mat>& frames);

// The run's inputs, read one frame set (the next frame of every input, in input order) at a time.
class FrameSetReader {
  public:
    // Opens the inputs in order and stops at the first that does not open; returns its position (0 for the
    // first path), or -1 when every input is open.
    int open(const std::vector<std::string>& paths);

    int inputs() const { return static_cast<int>(videos.size()); }
    // Frame counts and the first input's frame rate, as the containers report them.
    std::vector<double> frameCounts();
    double firstFrameRate();

    // The open inputs, handed over (to readers of their own); nothing is left to read here.
    std::vector<cv::VideoCapture> takeVideos() { return std::move(videos); }
    // Each input's frame size and frame rate, as its container reports them.
    std::vector<cv::Size> frameSizes();
    std::vector<double> frameRates();

  private:
    std::vector<cv::VideoCapture> videos;
};
