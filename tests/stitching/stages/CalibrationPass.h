#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <string>
#include <vector>

#include "SyntheticRig.h"

// The stitching settings the stages take, at their defaults.
struct StageSettings {
    std::string features_type = "surf";
    double work_megapix = 0.6, seam_megapix = 0.1;
    bool try_gpu = false;
    float match_confidence = 0.3f;
    std::string ba_cost_func = "ray";
    float confidence_threshold = 0.5f;
    std::string ba_refine_mask = "xxxxx";
    bool do_wave_correct = true;
    cv::detail::WaveCorrectKind wave_correct = cv::detail::WAVE_CORRECT_HORIZ;
    std::string warp_type = "paniniA2B1";
    std::string seam_find_type = "gc_color";
    int exposure_compensator_type = 2;
    int blend_type = 2;
    float blend_strength = 5;
};

// What one calibration pass yields, at work and seam scale (before a Blender converts it).
struct CalibrationSet {
    double work_scale = 1, seam_work_aspect = 1;
    std::vector<cv::detail::ImageFeatures> features;
    std::vector<cv::Mat> images;
    std::vector<cv::Size> full_image_sizes;
    std::vector<cv::detail::MatchesInfo> pairwise_matches;
    std::vector<cv::detail::CameraParams> cameraParameters;
    float warped_image_scale = 0;
    std::vector<cv::Point> corners;
    std::vector<cv::Mat> masks_warped, images_warped, images_warped_temp;
    std::vector<cv::Size> sizes;
    cv::Ptr<cv::WarperCreator> warper_creator;
    cv::Ptr<cv::detail::ExposureCompensator> compensator;
};

// Runs the stages from feature finding to seam finding in the stitching run's order; false (with the
// failing stage's message on stdout) when a stage refuses.
bool calibrate(std::vector<cv::Mat>& frames, const StageSettings& settings, CalibrationSet& calibration);

// The panorama of one frame set: a Blender built from a copy of the work-scale calibration composes it.
struct Composition {
    cv::Mat result, result_mask;
    std::vector<cv::detail::CameraParams> cameras;  // at full resolution
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    float warped_image_scale = 0;
};
Composition compose(std::vector<cv::Mat>& frames, const StageSettings& settings, CalibrationSet calibration);

// A default 3-camera rig calibrated once with "orb" and otherwise default settings, shared by the tests that
// need a calibration but do not test its making.
struct CalibratedRig {
    CalibratedRig();
    SyntheticRig rig;
    StageSettings settings;
    CalibrationSet calibration;
};
const CalibratedRig& sharedCalibratedRig();
