#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <vector>

#include "stitching/calibration_pass.h"
#include "stitching/run/stitching_settings.h"
#include "synthetic_rig.h"

// The calibration of a frame set with one camera per frame; false (with the failing stage's message on
// stdout) when a stage refuses.
bool calibrate(std::vector<cv::Mat>& frames, const StitchingSettings& settings,
               CycleCalibration& calibration);

// The panorama of one frame set, composed from a copy of the work-scale calibration, together with the
// layout that copy was converted to.
struct Composition {
    cv::Mat result, result_mask;
    std::vector<cv::detail::CameraParams> cameras;  // at full resolution
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    float warped_image_scale = 0;
};
Composition compose(std::vector<cv::Mat>& frames, const StitchingSettings& settings,
                    CycleCalibration calibration);

// A default 3-camera rig calibrated once with "orb" and otherwise default settings, shared by the tests that
// need a calibration but do not test its making.
struct CalibratedRig {
    CalibratedRig();
    SyntheticRig rig;
    StitchingSettings settings;
    CycleCalibration calibration;
};
const CalibratedRig& sharedCalibratedRig();
