#pragma once
// Composition the plain way, with nothing kept from one frame set to the next: every frame and an all-valid
// mask projected by the warper, the compensator applied, the seam mask dilated, upscaled and cut by the
// projected mask, and one library blender over the whole panorama. The yardstick the compositing stage is
// compared with.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <vector>

#include "stitching/composition/blender.h"

// One camera's frame projected as composition needs it.
struct StraightforwardCamera {
    StraightforwardCamera(cv::detail::RotationWarper& warper, const cv::Mat& frame, const cv::Mat& K,
                          const cv::Mat& R, const cv::Mat& seamMask);
    cv::Mat warped, warpedMask, blendMask;
};

// The 8-bit panorama of frames (one per camera) composed with the full-resolution layout, the seam-scale
// seam masks and the trained compensator; blend_type 0 none, 1 feather, 2 multi-band, tuned to the blend
// width of the panorama as the compositing stage tunes its blender. resultMask (when given) receives the
// blender's validity mask.
cv::Mat composeStraightforwardly(const std::vector<cv::Mat>& frames, cv::detail::RotationWarper& warper,
                                 const FullResolutionLayout& layout, const std::vector<cv::Mat>& seam_masks,
                                 const cv::Ptr<cv::detail::ExposureCompensator>& compensator, int blend_type,
                                 float blend_strength, cv::Mat* resultMask = nullptr);
