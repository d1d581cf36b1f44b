/*
 * Runs the stitching stages for tests as far as each needs: features, then matches from those
 * features, or a whole panorama from a finished calibration pass. A stage that reports failure to
 * the matcher or rig helper becomes an exception, so a test stops there.
 */
#include "calibration_fixture.h"

#include <stdexcept>

#include "stitching/composition/blender.h"
#include "stitching/feature_matching.h"
#include "stitching/find_features.h"
#include "stitching/stage_result.h"

std::vector<cv::detail::ImageFeatures> featuresOf(std::vector<cv::Mat> frames) {
    std::vector<cv::detail::ImageFeatures> features(frames.size());
    std::vector<cv::Mat> images(frames.size());
    std::vector<cv::Size> sizes(frames.size());
    double work_scale = 1, seam_work_aspect = 1;
    FindFeatures("orb", 0.6, 0.1)
        .find_features(frames, features, images, sizes, work_scale, seam_work_aspect);
    return features;
}

std::vector<cv::detail::MatchesInfo> matchesOf(std::vector<cv::detail::ImageFeatures>& features) {
    std::vector<cv::detail::MatchesInfo> matches;
    if (FeatureMatching(false, 0.3f).feature_matching(features, matches) != kStageOk)
        throw std::runtime_error("the matcher refused the features");
    return matches;
}

Composition compose(const std::vector<cv::Mat>& frames, const StitchingSettings& settings,
                    const CalibrationPass& pass) {
    Composition out;
    Blender blender(calibrationOf(pass), compositionSettingsOf(settings));
    blender.compose(frames, out.result, out.result_mask);
    // The blender is local, so its layout is copied into out, after compose has run, for the
    // caller to keep.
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
    // Calibration happens on the first call and later calls reuse the object. If the constructor
    // throws, nothing is kept and the next call tries again.
    static const CalibratedRig shared;
    return shared;
}
