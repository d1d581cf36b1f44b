#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "stitching/surf/OrientedPatch.h"

namespace surf {

// Haar-wavelet descriptor of a 20s square oriented along the keypoint angle: 4 x 4 subregions of 5 x 5
// samples, each contributing (sum dx, sum dy, sum |dx|, sum |dy|), or in the extended form the same sums
// split by the sign of the other component (8 values). The vector has unit L2 length.
class DescriptorExtractor {
  public:
    explicit DescriptorExtractor(bool extended);

    int length() const;

    // Pixels outside the image repeat the border, so every keypoint gets a descriptor. Writes length()
    // floats to out.
    void describe(const SamplingPyramid& image, const cv::KeyPoint& keypoint, float* out) const;

  private:
    bool extended_;
    cv::Mat weights_;  // Gaussian weight of each sample position
};

}  // namespace surf
