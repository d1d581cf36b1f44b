#pragma once

#include <opencv2/core.hpp>

namespace surfbench {

// A deterministic camera-like BGR frame: smooth shading, texture at several scales and many shapes.
cv::Mat syntheticFrame(cv::Size size, unsigned seed = 11);

}  // namespace surfbench
