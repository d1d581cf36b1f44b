#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

// Whether highgui can open its windows in this process. Debian's highgui runs on Qt 5, which aborts the
// whole process (an uncatchable SIGABRT) when its platform cannot start, so the tracking stage asks first.
namespace window_system {

// True when windows can be opened; otherwise false with a one-line explanation in reason.
bool canOpenWindows(std::string& reason);

}  // namespace window_system

namespace window_system {

// A trackbar on window that sets value through its callback and starts at value's current setting.
// Binding the trackbar to the int itself is deprecated by OpenCV (and warned about on every run); the
// stage still reads the member afresh on every frame.
void bindTrackbar(const std::string& trackbar, const std::string& window, int& value, int maximum);

}  // namespace window_system

namespace window_system {

// The five windows tile a 1920x1080 screen: three filter windows 640 wide above, two 960 wide below,
// with room left under each picture for its trackbars.
const cv::Size kFilterPictureBudget(640, 400);
const cv::Size kTrackingPictureBudget(960, 380);

// The scale at which a picture of this size fits the budget (at most 1: small pictures keep their size).
double fittingScale(cv::Size picture, cv::Size budget);

// Shows the picture scaled to fit the budget, with the overlay's lines written over its top left at a
// readable size. Only the view is scaled: what the stages compute, and the tracker's coordinates, stay
// those of the full-size frame.
void showFitted(const std::string& window, const cv::Mat& picture, cv::Size budget,
                const std::vector<std::string>& overlay = {});

// The overlay's lines drawn over a picture's top left: light text on a dark band, readable on any frame.
void drawOverlay(cv::Mat& view, const std::vector<std::string>& overlay);

}  // namespace window_system
