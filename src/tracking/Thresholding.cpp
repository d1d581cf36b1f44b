/*
 * Cuts an image to two values at an adjustable level, read anew on each call, so a changed level
 * acts from the next image on.
 */
#include "tracking/Thresholding.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/recycled_image.h"
#include "tracking/window_system.h"

namespace {
constexpr int kDefaultSensitivity = 6;
constexpr int kMaxSensitivity = 50;
constexpr double kBinaryHigh = 255;
const cv::Point kWindowPosition(1280, 0);
}  // namespace

Thresholding::Thresholding() : threshold_sens(kDefaultSensitivity), max_threshold_sens(kMaxSensitivity) {}

Thresholding::~Thresholding() = default;

cv::Mat Thresholding::threshold(const cv::Mat& input) {
    // At the default level a pixel of 6 becomes 0 and one of 7 becomes 255.
    cv::threshold(input, recycled(output), static_cast<double>(threshold_sens), kBinaryHigh,
                  cv::THRESH_BINARY);
    // Shares its pixels with output instead of copying them; Tracking releases its own hold before
    // the next call.
    return output;
}

void Thresholding::setupUi() {
    // The window must exist before it is moved or given a trackbar.
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kWindowPosition.x, kWindowPosition.y);
    window_system::bindTrackbar("Threshold Sensitivity", kWindowName, threshold_sens, max_threshold_sens);
}
