#pragma once
// What a calibration pass hands to composition. Built once per calibration cycle and never changed
// afterwards: the run and the cycle's blend workers share one copy (std::shared_ptr<const Calibration>), and
// every compositing stage derives its own full-resolution layout from it.
#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

struct Calibration {
    double work_scale = 1;
    // The warp scale (median focal length) and the cameras, at work scale, as refinement left them.
    float warped_image_scale = 0;
    std::vector<cv::detail::CameraParams> cameras;
    std::vector<cv::Size> full_image_sizes;
    // Seam masks at seam scale, CV_8U, one per camera.
    std::vector<cv::Mat> seam_masks;
    cv::Ptr<cv::WarperCreator> warper_creator;
    // Trained by the pass; composing only applies it, which reads it, so threads may share it.
    cv::Ptr<cv::detail::ExposureCompensator> compensator;
    // The share of the cameras' resolution that composition works at (the frames are scaled down before they
    // are warped); 1 composes at full resolution.
    double compose_scale = 1;
};

// A frame of `full` pixels as composed at compose_scale.
inline cv::Size composedFrameSize(cv::Size full, double compose_scale) {
    if (compose_scale == 1) return full;
    return cv::Size(std::max(1, cvRound(full.width * compose_scale)),
                    std::max(1, cvRound(full.height * compose_scale)));
}
