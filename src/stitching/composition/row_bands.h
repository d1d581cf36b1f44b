#pragma once
// Whole bands of rows of an image, each cut to the columns that hold set pixels of a mask: what a step that
// needs only those pixels (a projection, a gain) is run on. Taller bands mean fewer calls but more of each
// band's widest row covered on its narrower ones.
#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <vector>

constexpr int kRowBandRows = 16;

// The bands of `mask` (CV_8U) that hold a set pixel, top to bottom; they never overlap.
inline std::vector<cv::Rect> rowBandsHolding(const cv::Mat& mask) {
    std::vector<cv::Rect> regions;
    for (int top = 0; top < mask.rows; top += kRowBandRows) {
        const int bottom = std::min(mask.rows, top + kRowBandRows);
        const cv::Rect set = cv::boundingRect(mask.rowRange(top, bottom));
        if (set.area() > 0) regions.emplace_back(set.x, top, set.width, bottom - top);
    }
    return regions;
}
