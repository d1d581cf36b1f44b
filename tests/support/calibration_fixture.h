#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <vector>

#include "stitching/calibration_pass.h"
#include "stitching/stitching_settings.h"
#include "synthetic_rig.h"

// The features of frames ("orb", default scales) and their pairwise matches (default confidence), for the
// tests of the stages after feature finding.
std::vector<cv::detail::ImageFeatures> featuresOf(std::vector<cv::Mat> frames);
std::vector<cv::detail::MatchesInfo> matchesOf(std::vector<cv::detail::ImageFeatures>& features);

// The panorama of one frame set, composed by a compositing stage built from the pass's calibration, together
// with the full-resolution layout that stage composed with.
struct Composition {
    cv::Mat result, result_mask;
    std::vector<cv::detail::CameraParams> cameras;  // at full resolution
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    float warped_image_scale = 0;
};
Composition compose(const std::vector<cv::Mat>& frames, const StitchingSettings& settings,
                    const CalibrationPass& pass);

// A default 3-camera rig calibrated once with "orb" and otherwise default settings, shared by the tests that
// need a calibration but do not test its making.
struct CalibratedRig {
    CalibratedRig();
    SyntheticRig rig;
    StitchingSettings settings;
    CalibrationPass calibration;
};
const CalibratedRig& sharedCalibratedRig();
