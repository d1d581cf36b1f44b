#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "stitching/run/stitching_settings.h"

// What one calibration pass yields, in the order the stages produce it, plus the copy of the cameras and
// the warp scale as refinement left them: the cycle's workers build their compositing stage from that copy,
// because the pass's own compositing stage converts the originals to full resolution in place.
struct CycleCalibration {
    double work_scale = 1;
    double seam_work_aspect = 1;
    std::vector<cv::detail::ImageFeatures> features;
    std::vector<cv::Mat> images;
    std::vector<cv::Size> full_image_sizes;
    std::vector<cv::detail::MatchesInfo> pairwise_matches;
    std::vector<cv::detail::CameraParams> cameraParameters;
    float warped_image_scale = 0;
    std::vector<cv::Point> corners;
    std::vector<cv::Mat> masks_warped;
    std::vector<cv::Mat> images_warped;
    std::vector<cv::Size> sizes;
    std::vector<cv::Mat> images_warped_temp;
    cv::Ptr<cv::WarperCreator> warper_creator;
    cv::Ptr<cv::detail::ExposureCompensator> compensator;

    std::vector<cv::detail::CameraParams> handOffCameras;
    float handOffWarpScale = 0;
};

// The first half of calibrate: the stages from feature finding to camera refinement, and the hand-off copy
// of the refined cameras and warp scale. The cameras can be judged here, before anything is warped with them.
bool estimateCameras(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
                     CycleCalibration& calibration);

// The second half: warping at seam scale, exposure compensation and seam finding with the cameras that
// estimateCameras left.
bool findSeams(int no_of_videos, const StitchingSettings& settings, CycleCalibration& calibration);

// Runs the stages from feature finding to seam finding on one frame set into a fresh calibration, then
// keeps the refined cameras and warp scale as the hand-off copy. Returns false when a stage refused its
// settings or input (the stage has printed why). Library errors propagate.
bool calibrate(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
               CycleCalibration& calibration);

// Composes one frame set into result (8-bit) and its validity mask with a Blender that converts the
// calibration's cameras, warp scale, corners and sizes to full resolution in place. Returns false when the
// Blender refused.
bool composeFrameSet(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
                     CycleCalibration& calibration, cv::Mat& result, cv::Mat& result_mask);

// Calibrates on the cycle's first frame set and composes that set into result (8-bit). Returns false when
// a stage refused its settings or input (the stage has printed why). Library errors propagate.
bool calibrateAndCompose(std::vector<cv::Mat>& video_frames, int no_of_videos,
                         const StitchingSettings& settings, CycleCalibration& calibration, cv::Mat& result);
