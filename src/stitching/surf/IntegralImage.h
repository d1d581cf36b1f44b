#pragma once

#include <opencv2/core.hpp>

namespace surf {

// True when 8-bit pixel sums over an image of this size could overflow a 32-bit integer.
bool needsWideSums(cv::Size imageSize);

// Summed-area table of an 8-bit gray image in OpenCV's layout ((rows+1) x (cols+1), zero first row and
// column). CV_32S while exact, CV_64F for larger images or when forceWide is set.
cv::Mat integralOf(const cv::Mat& gray, bool forceWide = false);

// A weighted upright rectangle of a box filter, stored as element offsets of its four corners from the
// filter's anchor in a summed-area table, so evaluating it costs four loads whatever its size.
struct BoxTerm {
    int topLeft = 0, topRight = 0, bottomLeft = 0, bottomRight = 0;
    float weight = 0.f;
};

// Builds the term for the half-open rectangle [x0, x1) x [y0, y1) relative to the anchor; the weight is
// divided by the area so the term yields weight * mean.
BoxTerm makeBoxTerm(int x0, int y0, int x1, int y1, float weight, size_t stride);

// The rectangle's sum is exact in the table's own type; it is at most 255 * area, which float holds exactly
// for every filter used here, so both table types give bit-identical responses.
template <typename Sum>
inline float boxSum(const Sum* anchor, const BoxTerm& term) {
    return static_cast<float>(anchor[term.bottomRight] - anchor[term.topRight] - anchor[term.bottomLeft] +
                              anchor[term.topLeft]);
}

template <typename Sum>
inline float weightedBox(const Sum* anchor, const BoxTerm& term) {
    return term.weight * boxSum(anchor, term);
}

}  // namespace surf
