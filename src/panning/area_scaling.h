#pragma once

#include <opencv2/core.hpp>

// Scales an 8-bit picture down by area averaging: every output pixel is the mean of the input area it
// covers, the filter of cv::INTER_AREA, computed in two separable passes (rows, then columns) on the
// caller's thread. It gives cv::resize's INTER_AREA result within one grey level (the sums are taken in
// another order) in well under half its processor time at the fractional factors a zooming window has (1
// to 2, 1920x1080 to 1280x720: 6 ms against 13 to 16 ms on one core), where OpenCV has no fast path; whole
// factors go to OpenCV's own. `to` must be no larger than the source in either direction.
void scaleDownByArea(const cv::Mat& source, cv::Mat& scaled, cv::Size to);
