#include "calibration_fixture.h"

#include <stdexcept>

#include "stitching/composition/blender.h"

Composition compose(const std::vector<cv::Mat>& frames, const StitchingSettings& settings,
                    const CalibrationPass& pass) {
    Composition out;
    Blender blender(calibrationOf(pass), compositionSettingsOf(settings));
    blender.compose(frames, out.result, out.result_mask);
    out.cameras = blender.layout().cameras;
    out.corners = blender.layout().corners;
    out.sizes = blender.layout().sizes;
    out.warped_image_scale = blender.layout().warped_image_scale;
    return out;
}

CalibratedRig::CalibratedRig() : rig(RigOptions()) {
    settings.features_type = "orb";
    if (!runCalibrationPass(rig.views, settings, calibration))
        throw std::runtime_error("the shared rig did not calibrate");
}

const CalibratedRig& sharedCalibratedRig() {
    static const CalibratedRig shared;
    return shared;
}
