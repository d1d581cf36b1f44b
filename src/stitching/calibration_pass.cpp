#include "stitching/calibration_pass.h"

#include "stitching/bundle_adjustment.h"
#include "stitching/composition/blender.h"
#include "stitching/feature_matching.h"
#include "stitching/find_features.h"
#include "stitching/homography_estimator.h"
#include "stitching/seam_compensator.h"
#include "stitching/stage_result.h"
#include "stitching/warp_images.h"

bool estimateCameras(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
                     CycleCalibration& c) {
    c = CycleCalibration();
    c.features.resize(no_of_videos);
    c.images.resize(no_of_videos);
    c.full_image_sizes.resize(no_of_videos);
    c.corners.resize(no_of_videos);
    c.masks_warped.resize(no_of_videos);
    c.images_warped.resize(no_of_videos);
    c.sizes.resize(no_of_videos);
    c.images_warped_temp.resize(no_of_videos);

    // Each stage object is built just before its call and, as a local, destroyed in reverse order.
    FindFeatures find_features(settings.features_type, settings.work_megapix, settings.seam_megapix);
    if (find_features.find_features(video_frames, c.features, c.images, c.full_image_sizes, c.work_scale,
                                    c.seam_work_aspect) != STAGE_OK)
        return false;

    FeatureMatching feature_matching(settings.try_gpu, settings.match_confidence);
    if (feature_matching.feature_matching(c.features, c.pairwise_matches) != STAGE_OK) return false;
    if (settings.link_input_neighbours_only) keepOnlyInputNeighbours(c.pairwise_matches, c.features.size());

    HomographyEstimator homography_estimator(settings.confidence_threshold);
    if (homography_estimator.estimate(c.features, c.pairwise_matches, c.cameraParameters) != STAGE_OK)
        return false;

    BundleAdjustment bundle_adjustment(settings.ba_cost_func, settings.confidence_threshold,
                                       settings.ba_refine_mask, settings.do_wave_correct,
                                       settings.wave_correct);
    if (bundle_adjustment.bundle_adjustment(c.features, c.pairwise_matches, c.cameraParameters,
                                            c.warped_image_scale) != STAGE_OK)
        return false;

    c.handOffCameras = c.cameraParameters;
    c.handOffWarpScale = c.warped_image_scale;
    return true;
}

bool findSeams(int no_of_videos, const StitchingSettings& settings, CycleCalibration& c) {
    WarpImages warp_images(no_of_videos, settings.warp_type, c.warper_creator, c.warped_image_scale,
                           c.seam_work_aspect);
    if (warp_images.warp_images(c.corners, c.masks_warped, c.images_warped, c.sizes, c.images,
                                c.cameraParameters, c.images_warped_temp) != STAGE_OK)
        return false;

    SeamCompensator seam_compensator(settings.seam_find_type, c.compensator,
                                     settings.exposure_compensator_type);
    if (seam_compensator.seam_compensate(c.corners, c.images_warped, c.masks_warped, c.compensator,
                                         c.images_warped_temp) != STAGE_OK)
        return false;
    return true;
}

bool calibrate(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
               CycleCalibration& c) {
    return estimateCameras(video_frames, no_of_videos, settings, c) && findSeams(no_of_videos, settings, c);
}

bool composeFrameSet(std::vector<cv::Mat>& video_frames, int no_of_videos, const StitchingSettings& settings,
                     CycleCalibration& c, cv::Mat& result, cv::Mat& result_mask) {
    Blender blender(c.work_scale, c.warped_image_scale, c.warper_creator, no_of_videos, c.cameraParameters,
                    c.full_image_sizes, c.corners, c.sizes);
    return blender.blend(video_frames, c.cameraParameters, c.corners, c.sizes, c.compensator, c.masks_warped,
                         settings.blend_type, settings.try_gpu, settings.blend_strength, result,
                         result_mask) == STAGE_OK;
}

bool calibrateAndCompose(std::vector<cv::Mat>& video_frames, int no_of_videos,
                         const StitchingSettings& settings, CycleCalibration& calibration, cv::Mat& result) {
    cv::Mat result_mask;
    return calibrate(video_frames, no_of_videos, settings, calibration) &&
           composeFrameSet(video_frames, no_of_videos, settings, calibration, result, result_mask);
}
