/*
 * Builds an image's summed-area table, choosing the element type from the largest sum its size
 * allows.
 */
#include "stitching/surf/IntegralImage.h"

#include <cstdint>
#include <limits>
#include <opencv2/imgproc.hpp>

namespace surf {

bool needsWideSums(cv::Size imageSize) {
    // Starting with 255.0 keeps the product in double, so it cannot overflow int; 4096 x 2048
    // gives 2139095040, still narrow.
    const double largestSum = 255.0 * imageSize.width * imageSize.height;
    return largestSum > static_cast<double>(std::numeric_limits<int32_t>::max());
}

cv::Mat integralOf(const cv::Mat& gray, bool forceWide) {
    CV_Assert(gray.type() == CV_8UC1);
    cv::Mat sums;
    cv::integral(gray, sums, forceWide || needsWideSums(gray.size()) ? CV_64F : CV_32S);
    return sums;
}

}  // namespace surf
