#pragma once
// Feather blending of one frame set by a plan worked out once per calibration (feather_plan.h): for the same
// images, masks and sharpness it gives what cv::detail::FeatherBlender gives, bit for bit, converted to 8
// bits as the compositing stage converts the library's result. It reads of each image only the pixels its
// weight reaches, so those are the only ones that have to be projected and compensated.
//
// One object per thread; it may blend frame set after frame set, and the plan may be shared with others.
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "stitching/composition/feather_plan.h"

class FeatherWeightBlender {
  public:
    // Starts a panorama of plan's calibration.
    void prepare(std::shared_ptr<const FeatherPlan> plan);
    // Adds camera's warped image (CV_8UC3, the size of its blend mask); only the pixels inside its blend mask
    // are read.
    void feed(size_t camera, const cv::Mat& image);
    // The panorama (CV_8UC3, new) and its mask (CV_8U, new: 255 where some image contributes). Every camera
    // of the plan must have been fed.
    void blendTo8U(cv::Mat& panorama, cv::Mat& mask);

  private:
    std::shared_ptr<const FeatherPlan> plan;
    cv::Mat result;  // CV_8UC3, the panorama being composed
    // the seam zone's weighted sums, value by value as the plan lays them out
    std::unique_ptr<short[]> sums;
    size_t sumCount = 0;
};
