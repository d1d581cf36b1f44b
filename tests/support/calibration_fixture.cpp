#include "calibration_fixture.h"

#include <stdexcept>

bool calibrate(std::vector<cv::Mat>& frames, const StitchingSettings& settings,
               CycleCalibration& calibration) {
    return calibrate(frames, static_cast<int>(frames.size()), settings, calibration);
}

Composition compose(std::vector<cv::Mat>& frames, const StitchingSettings& settings,
                    CycleCalibration calibration) {
    Composition out;
    composeFrameSet(frames, static_cast<int>(frames.size()), settings, calibration, out.result,
                    out.result_mask);
    out.cameras = calibration.cameraParameters;
    out.corners = calibration.corners;
    out.sizes = calibration.sizes;
    out.warped_image_scale = calibration.warped_image_scale;
    return out;
}

CalibratedRig::CalibratedRig() : rig(RigOptions()) {
    settings.features_type = "orb";
    if (!calibrate(rig.views, settings, calibration))
        throw std::runtime_error("the shared rig did not calibrate");
}

const CalibratedRig& sharedCalibratedRig() {
    static const CalibratedRig shared;
    return shared;
}
