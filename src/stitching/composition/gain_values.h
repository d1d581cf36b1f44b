#pragma once
// Exposure gains applied value by value, as the library's block compensator applies them to 8-bit images:
// each value times its gain in single precision, rounded to the nearest integer (ties to even) and clamped
// to 0 .. 255, that is cv::saturate_cast<uchar>(value * gain). Twice as fast as cv::multiply of the 8-bit
// image by a float gain image, which converts every value to float and back in separate passes.
#include <opencv2/core.hpp>

// values[k] becomes saturate_cast<uchar>(values[k] * gains[k]) for k < count, for gains in [0, 16384) (the
// products then stay below 2^22, where the rounding used is exact).
void multiplyByGains(uchar* values, const float* gains, int count);
