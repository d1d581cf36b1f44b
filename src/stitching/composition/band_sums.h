#pragma once
// One step of a multi-band blend's weighted sum, value by value, in one pass: a camera's band times its share
// (fixed point, shareOne for the whole weight) added to the sum of the cameras before it. It gives what
//   cv::multiply(band, shares, weighted, 1.0 / shareOne, CV_16S); cv::add(sums, weighted, sums);
// gives (the product in single precision, rounded to the nearest integer, ties to even, both results
// saturated to 16 bits), without the intermediate image and its second pass.
#include <opencv2/core.hpp>

// For k < count: sums[k] = saturate_cast<short>(sums[k] + saturate_cast<short>(band[k] * shares[k] /
// shareOne)), with shareOne a power of two no smaller than 2^9 (the scaled products then stay below 2^22,
// where the rounding used is exact).
void addSharedBand(short* sums, const short* band, const short* shares, int count, float shareOne);
