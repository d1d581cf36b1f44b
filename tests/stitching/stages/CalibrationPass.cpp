/*
 * Runs the stitching stages in sequence for the tests and keeps what they produce. calibrate
 * passes one CalibrationSet from stage to stage, each reading what earlier ones filled in, and
 * stops at the first that does not return STAGE_OK. compose then takes its own copy of that set,
 * builds a Blender from it and blends the frames. A rig calibrated on first use is shared by the
 * tests that only need a finished calibration.
 */
#include "CalibrationPass.h"

#include <stdexcept>

#include "stitching/blender.h"
#include "stitching/bundle_adjustment.h"
#include "stitching/feature_matching.h"
#include "stitching/find_features.h"
#include "stitching/homography_estimator.h"
#include "stitching/seam_compensator.h"
#include "stitching/warp_images.h"

bool calibrate(std::vector<cv::Mat>& frames, const StageSettings& settings, CalibrationSet& c) {
    const size_t n = frames.size();
    // Starting from a fresh set keeps results of an earlier pass out of this one. After a refusal
    // the set is only partly filled, so callers must check the return value before using it.
    c = CalibrationSet();
    c.features.resize(n);
    c.images.resize(n);
    c.full_image_sizes.resize(n);
    c.corners.resize(n);
    c.masks_warped.resize(n);
    c.images_warped.resize(n);
    c.sizes.resize(n);
    c.images_warped_temp.resize(n);

    FindFeatures find_features(settings.features_type, settings.work_megapix, settings.seam_megapix);
    if (find_features.find_features(frames, c.features, c.images, c.full_image_sizes, c.work_scale,
                                    c.seam_work_aspect) != STAGE_OK)
        return false;
    FeatureMatching feature_matching(settings.try_gpu, settings.match_confidence);
    if (feature_matching.feature_matching(c.features, c.pairwise_matches) != STAGE_OK) return false;
    HomographyEstimator homography_estimator;
    if (homography_estimator.estimate(c.features, c.pairwise_matches, c.cameraParameters) != STAGE_OK)
        return false;
    BundleAdjustment bundle_adjustment(settings.ba_cost_func, settings.confidence_threshold,
                                       settings.ba_refine_mask, settings.do_wave_correct,
                                       settings.wave_correct);
    if (bundle_adjustment.bundle_adjustment(c.features, c.pairwise_matches, c.cameraParameters,
                                            c.warped_image_scale) != STAGE_OK)
        return false;
    WarpImages warp_images(static_cast<int>(n), settings.warp_type, c.warper_creator, c.warped_image_scale,
                           c.seam_work_aspect);
    if (warp_images.warp_images(c.corners, c.masks_warped, c.images_warped, c.sizes, c.images,
                                c.cameraParameters, c.images_warped_temp) != STAGE_OK)
        return false;
    // The constructor creates c.compensator, which the next call trains while it also cuts
    // c.masks_warped in place; the masks are therefore no longer whole afterwards.
    SeamCompensator seam_compensator(settings.seam_find_type, c.compensator,
                                     settings.exposure_compensator_type);
    return seam_compensator.seam_compensate(c.corners, c.images_warped, c.masks_warped, c.compensator,
                                            c.images_warped_temp) == STAGE_OK;
}

Composition compose(std::vector<cv::Mat>& frames, const StageSettings& settings, CalibrationSet c) {
    Composition out;
    out.cameras = c.cameraParameters;
    out.corners = c.corners;
    out.sizes = c.sizes;
    out.warped_image_scale = c.warped_image_scale;
    // The Blender is built on the copies held in out, and blend gets the same ones, so the
    // returned cameras, corners and sizes belong to the returned picture.
    Blender blender(c.work_scale, out.warped_image_scale, c.warper_creator, static_cast<int>(frames.size()),
                    out.cameras, c.full_image_sizes, out.corners, out.sizes);
    blender.blend(frames, out.cameras, out.corners, out.sizes, c.compensator, c.masks_warped,
                  settings.blend_type, settings.try_gpu, settings.blend_strength, out.result,
                  out.result_mask);
    return out;
}

CalibratedRig::CalibratedRig() : rig(RigOptions()) {
    settings.features_type = "orb";
    // A constructor cannot return false, so a refusal is thrown and no half-calibrated rig can be
    // handed out.
    if (!calibrate(rig.views, settings, calibration))
        throw std::runtime_error("the shared rig did not calibrate");
}

const CalibratedRig& sharedCalibratedRig() {
    // Built on the first call and kept until the program ends. If the constructor throws, the next
    // call tries again.
    static const CalibratedRig shared;
    return shared;
}
