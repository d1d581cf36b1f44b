/*
 * Projects each camera's frame and seam mask into the panorama and blends the cameras into one
 * 8-bit picture. The blender is chosen from the blend type and width, prepared with the layout,
 * fed camera by camera and only then asked for the result. One index ties frames, cameras,
 * corners, seam masks and compensator together, so all must list the cameras in the same order.
 */
#include "straightforward_composition.h"

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/util.hpp>

StraightforwardCamera::StraightforwardCamera(cv::detail::RotationWarper& warper, const cv::Mat& frame,
                                             const cv::Mat& K, const cv::Mat& R, const cv::Mat& seamMask) {
    warper.warp(frame, K, R, cv::INTER_LINEAR, cv::BORDER_REFLECT, warped);
    cv::Mat allValid(frame.size(), CV_8U, cv::Scalar::all(255));
    // The constant border makes the mask fall to 0 outside the frame, while the reflected border
    // above keeps black from mixing into the edge pixels.
    warper.warp(allValid, K, R, cv::INTER_LINEAR, cv::BORDER_CONSTANT, warpedMask);
    cv::Mat dilated, upscaled;
    // An empty kernel means a 3x3 square, so the mask grows by one pixel at its own scale before
    // it is enlarged.
    cv::dilate(seamMask, dilated, cv::Mat());
    cv::resize(dilated, upscaled, warpedMask.size(), 0, 0, cv::INTER_LINEAR);
    // The AND keeps soft seam values inside the frame (128 & 255 is 128) and clears them outside
    // it.
    blendMask = upscaled & warpedMask;
}

cv::Mat composeStraightforwardly(const std::vector<cv::Mat>& frames, cv::detail::RotationWarper& warper,
                                 const FullResolutionLayout& layout, const std::vector<cv::Mat>& seam_masks,
                                 const cv::Ptr<cv::detail::ExposureCompensator>& compensator, int blend_type,
                                 float blend_strength, cv::Mat* resultMask, int multi_band_scale) {
    cv::Ptr<cv::detail::Blender> blender;
    const float width = blendWidth(cv::detail::resultRoi(layout.corners, layout.sizes), blend_strength);
    if (width < 1.f || blend_type == cv::detail::Blender::NO)
        blender = cv::detail::Blender::createDefault(cv::detail::Blender::NO);
    else if (blend_type == cv::detail::Blender::FEATHER)
        blender = cv::makePtr<cv::detail::FeatherBlender>(1.f / width);
    else
        blender = cv::makePtr<cv::detail::MultiBandBlender>(false, multiBandCount(width));
    // The cast gives null for the other blenders, which therefore get scale 1. At scale 32 white
    // becomes 255 * 32 = 8160, well within CV_16S.
    const int scale = blender.dynamicCast<cv::detail::MultiBandBlender>() ? multi_band_scale : 1;
    blender->prepare(layout.corners, layout.sizes);
    for (size_t i = 0; i < frames.size(); ++i) {
        cv::Mat K;
        layout.cameras[i].K().convertTo(K, CV_32F);
        StraightforwardCamera camera(warper, frames[i], K, layout.cameras[i].R, seam_masks[i]);
        compensator->apply(static_cast<int>(i), layout.corners[i], camera.warped, camera.warpedMask);
        cv::Mat warped16;
        camera.warped.convertTo(warped16, CV_16S, scale);
        blender->feed(warped16, camera.blendMask, layout.corners[i]);
    }
    cv::Mat result, mask;
    blender->blend(result, mask);
    result.convertTo(result, CV_8U, 1.0 / scale);
    if (resultMask) *resultMask = mask;
    return result;
}
