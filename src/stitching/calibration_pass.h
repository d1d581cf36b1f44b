#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <optional>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/stitching_settings.h"

// Everything one calibration pass produces, in the order the stages produce it: the intermediates
// (features, matches, seam-scale images, corners and sizes) and what Calibration keeps of them. Only the pass
// and the stages' tests look inside.
struct CalibrationPass {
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
};

// The first half of a pass: the stages from feature finding to camera refinement, into a fresh pass. The
// cameras can be judged here, before anything is warped with them. Returns false when a stage refused its
// settings or input (the stage has printed why).
bool estimateCameras(const std::vector<cv::Mat>& video_frames, const StitchingSettings& settings,
                     CalibrationPass& pass);

// The second half: warping at seam scale, exposure compensation and seam finding with the cameras that
// estimateCameras left in the pass.
bool findSeams(const StitchingSettings& settings, CalibrationPass& pass);

// Runs the stages from feature finding to seam finding on one frame set into a fresh pass. Returns false
// when a stage refused its settings or input (the stage has printed why). Library errors propagate.
bool runCalibrationPass(const std::vector<cv::Mat>& video_frames, const StitchingSettings& settings,
                        CalibrationPass& pass);

// What composition needs of a finished pass.
Calibration calibrationOf(const CalibrationPass& pass);

// The calibration of one frame set; empty when a stage refused its settings or input (the stage has printed
// why). Library errors propagate.
std::optional<Calibration> calibrate(const std::vector<cv::Mat>& video_frames,
                                     const StitchingSettings& settings);
