#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace surftest {

// Deterministic textured scene: noise at several scales plus random filled shapes, gray values kept within
// 20..235 so moderate brightness changes do not clip. CV_8UC1.
cv::Mat texturedImage(cv::Size size, unsigned seed = 7);

// Warps an image with a homography (linear interpolation, black outside).
cv::Mat warped(const cv::Mat& image, const cv::Matx33d& homography, cv::Size outputSize);

// Homography rotating by `degrees` and scaling by `scale` about the centre of `from`, then moving that centre
// to the centre of `to`.
cv::Matx33d rotationAbout(cv::Size from, cv::Size to, double degrees, double scale = 1.0);

cv::Point2f mapped(const cv::Matx33d& homography, cv::Point2f point);

}  // namespace surftest
