#pragma once

#include <opencv2/core.hpp>

namespace surf {

// True when 8-bit pixel sums over an image of this size could overflow a 32-bit integer.
bool needsWideSums(cv::Size imageSize);

// Summed-area table of an 8-bit gray image in OpenCV's layout ((rows+1) x (cols+1), zero first row and
// column). CV_32S while exact, CV_64F for larger images or when forceWide is set.
cv::Mat integralOf(const cv::Mat& gray, bool forceWide = false);

}  // namespace surf
