#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

namespace surf {

// Keypoint scale s (the Gaussian sigma a filter side stands for): the 9 x 9 filter is sigma 1.2.
inline float keypointScale(float size) { return size * 1.2f / 9.f; }

// Dominant orientation from Haar wavelet responses in a disc of radius 6s: the Gaussian-weighted response
// vectors are summed in a 60 degree window slid round the circle in 5 degree steps, the window is then
// re-centred on the longest sum, and that sum's direction gives the angle (degrees in [0, 360), image
// coordinates with y pointing down).
class OrientationEstimator {
  public:
    OrientationEstimator();

    // Sets keypoint.angle from the summed-area table of the image (CV_32S or CV_64F). Returns false when the
    // keypoint has no usable wavelet sample (outside the image, or its wavelet larger than the image); the
    // keypoint is then to be dropped.
    bool estimate(const cv::Mat& sums, cv::Size imageSize, cv::KeyPoint& keypoint) const;

  private:
    template <typename Sum>
    bool estimate(const cv::Mat& sums, cv::Size imageSize, cv::KeyPoint& keypoint) const;

    struct Sample {
        int dx, dy;  // offset in units of s
        float weight;
    };
    std::vector<Sample> samples_;
};

}  // namespace surf
