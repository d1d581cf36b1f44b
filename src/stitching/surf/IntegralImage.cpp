#include "stitching/surf/IntegralImage.h"

#include <opencv2/imgproc.hpp>

#include <cstdint>
#include <limits>

namespace surf {

bool needsWideSums(cv::Size imageSize) {
    const double largestSum = 255.0 * imageSize.width * imageSize.height;
    return largestSum > static_cast<double>(std::numeric_limits<int32_t>::max());
}

cv::Mat integralOf(const cv::Mat& gray, bool forceWide) {
    CV_Assert(gray.type() == CV_8UC1);
    cv::Mat sums;
    cv::integral(gray, sums, forceWide || needsWideSums(gray.size()) ? CV_64F : CV_32S);
    return sums;
}

BoxTerm makeBoxTerm(int x0, int y0, int x1, int y1, float weight, size_t stride) {
    const int step = static_cast<int>(stride);
    BoxTerm term;
    term.topLeft = y0 * step + x0;
    term.topRight = y0 * step + x1;
    term.bottomLeft = y1 * step + x0;
    term.bottomRight = y1 * step + x1;
    const int area = (x1 - x0) * (y1 - y0);
    term.weight = area > 0 ? weight / static_cast<float>(area) : 0.f;
    return term;
}

}  // namespace surf
