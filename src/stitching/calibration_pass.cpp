/*
 * Turns one frame set into the calibration that composition uses, running the stages in turn over
 * a single CalibrationPass that carries each stage's output to the next. estimateCameras resets
 * the pass and fills it up to the refined cameras; findSeams then needs the features, images,
 * cameras and scales of that same pass. A stage that refuses ends the chain at once and leaves the
 * pass partly filled, so its contents count only after a return of true. calibrationOf finally
 * picks out what composition needs.
 */
#include "stitching/calibration_pass.h"

#include "common/start_timeline.h"
#include "stitching/bundle_adjustment.h"
#include "stitching/calibration_progress.h"
#include "stitching/feature_matching.h"
#include "stitching/find_features.h"
#include "stitching/homography_estimator.h"
#include "stitching/seam_compensator.h"
#include "stitching/stage_result.h"
#include "stitching/warp_images.h"

bool estimateCameras(const std::vector<cv::Mat>& video_frames, const StitchingSettings& settings,
                     CalibrationPass& p) {
    const size_t n = video_frames.size();
    // Assigning a fresh pass drops the matches, cameras and scales of an earlier attempt, so a
    // retry into the same object starts clean; the per-camera lists are then sized to one entry
    // per video.
    p = CalibrationPass();
    p.features.resize(n);
    p.images.resize(n);
    p.full_image_sizes.resize(n);
    p.corners.resize(n);
    p.masks_warped.resize(n);
    p.images_warped.resize(n);
    p.sizes.resize(n);
    p.images_warped_temp.resize(n);
    // The stages take the frame set by non-const reference; a copy of its headers leaves the caller's alone.
    std::vector<cv::Mat> frames = video_frames;

    // Each stage object is built just before its call and, as a local, destroyed in reverse order.
    FindFeatures find_features(settings.features_type, settings.work_megapix, settings.seam_megapix);
    if (find_features.find_features(frames, p.features, p.images, p.full_image_sizes, p.work_scale,
                                    p.seam_work_aspect) != kStageOk)
        return false;
    timeline::mark("features found");
    CalibrationProgress::stepDone();

    FeatureMatching feature_matching(settings.try_gpu, settings.match_confidence);
    if (feature_matching.feature_matching(p.features, p.pairwise_matches) != kStageOk) return false;
    // This has to come before the estimator, because the estimation and the refinement below both
    // read the same pairwise_matches.
    if (settings.link_input_neighbours_only) keepOnlyInputNeighbours(p.pairwise_matches, p.features.size());
    timeline::mark("features matched");
    CalibrationProgress::stepDone();

    HomographyEstimator homography_estimator(settings.confidence_threshold);
    if (homography_estimator.estimate(p.features, p.pairwise_matches, p.cameraParameters) != kStageOk)
        return false;
    timeline::mark("homographies estimated");
    CalibrationProgress::stepDone();

    BundleAdjustment bundle_adjustment(settings.ba_cost_func, settings.confidence_threshold,
                                       settings.ba_refine_mask, settings.do_wave_correct,
                                       settings.wave_correct);
    if (bundle_adjustment.bundle_adjustment(p.features, p.pairwise_matches, p.cameraParameters,
                                            p.warped_image_scale) != kStageOk)
        return false;
    timeline::mark("bundle adjusted");
    CalibrationProgress::stepDone();
    return true;
}

bool findSeams(const StitchingSettings& settings, CalibrationPass& p) {
    // The frames are not passed in here; the camera count comes from the features, which
    // estimateCameras sized to one per video.
    const size_t n = p.features.size();
    WarpImages warp_images(static_cast<int>(n), settings.warp_type, p.warped_image_scale, p.seam_work_aspect);
    p.warper_creator = warp_images.warperCreator();
    if (warp_images.warp_images(p.corners, p.masks_warped, p.images_warped, p.sizes, p.images,
                                p.cameraParameters, p.images_warped_temp) != kStageOk)
        return false;
    timeline::mark("work images warped");
    CalibrationProgress::stepDone();

    SeamCompensator seam_compensator(settings.seam_find_type, settings.exposure_compensator_type);
    p.compensator = seam_compensator.compensator();
    // The result is held back rather than returned at once, so this last step is marked and
    // counted even when the stage refuses, unlike in the stages before it.
    const bool found = seam_compensator.seam_compensate(p.corners, p.images_warped, p.masks_warped,
                                                        p.compensator, p.images_warped_temp) == kStageOk;
    timeline::mark("exposure compensated, seams found");
    CalibrationProgress::stepDone();
    return found;
}

bool runCalibrationPass(const std::vector<cv::Mat>& video_frames, const StitchingSettings& settings,
                        CalibrationPass& pass) {
    return estimateCameras(video_frames, settings, pass) && findSeams(settings, pass);
}

// Copying cv::Mat and cv::Ptr members shares their data, so the calibration's seam masks and
// compensator are the pass's own and must not be altered through the pass afterwards.
// compose_scale is not part of a pass and keeps its default of 1.
Calibration calibrationOf(const CalibrationPass& pass) {
    Calibration calibration;
    calibration.work_scale = pass.work_scale;
    calibration.warped_image_scale = pass.warped_image_scale;
    calibration.cameras = pass.cameraParameters;
    calibration.full_image_sizes = pass.full_image_sizes;
    calibration.seam_masks = pass.masks_warped;
    calibration.warper_creator = pass.warper_creator;
    calibration.compensator = pass.compensator;
    return calibration;
}

std::optional<Calibration> calibrate(const std::vector<cv::Mat>& video_frames,
                                     const StitchingSettings& settings) {
    CalibrationPass pass;
    if (!runCalibrationPass(video_frames, settings, pass)) return std::nullopt;
    return calibrationOf(pass);
}
