#pragma once
// Composition the plain way, with nothing kept from one frame set to the next: every frame and an all-valid
// mask projected by the warper, the compensator applied, the seam mask dilated, upscaled and cut by the
// projected mask, and one library blender over the whole panorama. The yardstick the compositing stage is
// compared with.
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <vector>

#include "image_fidelity.h"
#include "stitching/composition/blender.h"

// One camera's frame projected as composition needs it.
struct StraightforwardCamera {
    StraightforwardCamera(cv::detail::RotationWarper& warper, const cv::Mat& frame, const cv::Mat& K,
                          const cv::Mat& R, const cv::Mat& seamMask);
    cv::Mat warped, warpedMask, blendMask;
};

// The library's multi-band blender truncates each band toward zero when it divides it by its weights, about
// a grey level lost per band. Fed its images scaled up by this factor (CV_16S) and scaled back with rounding
// afterwards, the same blend keeps that precision: the yardstick for a multi-band blend that does not lose
// it.
constexpr int kPreciseMultiBandScale = 32;

// What the compositing stage's multi-band blend is held to. Against that precise whole-panorama blend: a
// difference of two grey levels at most and a PSNR far above anything visible. Against the library's blend as
// it is, what remains is that blend's own rounding (38 dB on the sample scene and on photographs, up to
// about 40 levels at the panorama's outer edge, where it divides truncated bands by small weights): still
// less than the MPEG-4 coding of the output takes (34 dB).
constexpr FidelityTolerance kMultiBandTolerance{2, 60};
constexpr FidelityTolerance kMultiBandToleranceAsIs{48, 36};

// The 8-bit panorama of frames (one per camera) composed with the full-resolution layout, the seam-scale
// seam masks and the trained compensator; blend_type 0 none, 1 feather, 2 multi-band, tuned to the blend
// width of the panorama as the compositing stage tunes its blender. A multi-band blend is fed its images
// scaled by multi_band_scale (1: as they are). resultMask (when given) receives the blender's validity mask.
cv::Mat composeStraightforwardly(const std::vector<cv::Mat>& frames, cv::detail::RotationWarper& warper,
                                 const FullResolutionLayout& layout, const std::vector<cv::Mat>& seam_masks,
                                 const cv::Ptr<cv::detail::ExposureCompensator>& compensator, int blend_type,
                                 float blend_strength, cv::Mat* resultMask = nullptr,
                                 int multi_band_scale = 1);
