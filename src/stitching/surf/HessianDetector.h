#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>
#include <vector>

namespace surf {

struct DetectorSettings {
    double hessianThreshold = 300;
    int octaves = 3;
    int octaveLayers = 4;  // inner layers searched per octave
};

// Fast-Hessian detector: scale-space maxima of the box-filter Hessian determinant, localised to sub-pixel
// and sub-scale accuracy. Keypoints get pt, size (filter side), response (det), octave and class_id (sign of
// the Laplacian); their angle is left to the orientation stage.
class HessianDetector {
  public:
    explicit HessianDetector(const DetectorSettings& settings);

    // sums: summed-area table of the gray image (CV_32S or CV_64F). maskSums: summed-area table (CV_32S) of
    // a 0/1 mask, or empty; a keypoint is kept when at least half of its filter lies inside the mask.
    // Output is sorted by response (then size, octave, position), so it never depends on thread timing.
    std::vector<cv::KeyPoint> detect(const cv::Mat& sums, cv::Size imageSize,
                                     const cv::Mat& maskSums = cv::Mat()) const;

  private:
    DetectorSettings settings_;
};

// The strict total order used for the output: strongest first.
bool keypointOrder(const cv::KeyPoint& a, const cv::KeyPoint& b);

}  // namespace surf
