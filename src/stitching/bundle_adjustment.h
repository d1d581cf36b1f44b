#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>
#include <vector>

#include "stitching/stage_result.h"

// Refines the initial cameras jointly, takes the median focal length as the warp scale and optionally
// straightens the panorama (wave correction).
class BundleAdjustment {
  public:
    // ba_cost_func "ray" or "reproj"; ba_refine_mask five characters, 'x' = refine (focal, skew, ppx,
    // aspect, ppy). An unknown cost function or a shorter mask is remembered and refused by
    // bundle_adjustment.
    BundleAdjustment(std::string ba_cost_func, float confidence_threshold, std::string ba_refine_mask,
                     bool do_wave_correct, cv::detail::WaveCorrectKind wave_correct);

    // Refines cameraParameters (R must be CV_32F) in place and sets warped_image_scale to the median focal
    // length. Returns kStageOk, or kStageRefused (cameras and scale untouched) for a refused setting or an
    // empty camera list.
    int bundle_adjustment(std::vector<cv::detail::ImageFeatures>& features,
                          std::vector<cv::detail::MatchesInfo>& pairwise_matches,
                          std::vector<cv::detail::CameraParams>& cameraParameters, float& warped_image_scale);

    // The 3x3 CV_8U mask handed to the adjuster (all zero when the mask string was refused).
    const cv::Mat_<unsigned char>& refinementMask() const { return refine_mask; }

  private:
    std::string refusal;
    cv::Ptr<cv::detail::BundleAdjusterBase> adjuster;
    cv::Mat_<unsigned char> refine_mask;
    bool do_wave_correct;
    cv::detail::WaveCorrectKind wave_correct;
};

// The median of the cameras' focal lengths as the warp scale, in single precision (mean of the two middle
// values for an even count). The list must not be empty.
float medianFocalLength(const std::vector<cv::detail::CameraParams>& cameras);
