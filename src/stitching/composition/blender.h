#pragma once

#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "stitching/composition/compose_cache.h"
#include "stitching/composition/feather_weight_blender.h"
#include "stitching/stage_result.h"

// A blend type as the settings file names it, and its cv::detail::Blender type.
struct BlendTypeName {
    const char* word;
    int type;
};
// The blend types, the default first.
inline constexpr BlendTypeName BLEND_TYPES[] = {{"multiband", cv::detail::Blender::MULTI_BAND},
                                                {"no", cv::detail::Blender::NO},
                                                {"feather", cv::detail::Blender::FEATHER}};

// Composes one full-resolution frame set into a panorama with the calibration of the last pass.
// One object per thread; what blend reads of the shared compensator, seam masks and warper factory it only
// reads.
class Blender {
  public:
    // Converts, in place, cameraParameters and warped_image_scale from work scale to full resolution (once:
    // always hand it work-scale values) and lays out corners and sizes at full resolution. With an empty
    // warper factory, no_of_videos < 1 or vectors shorter than no_of_videos nothing is changed and every
    // blend call is refused.
    Blender(double& work_scale, float& warped_image_scale, cv::Ptr<cv::WarperCreator>& warper_creator,
            int no_of_videos, std::vector<cv::detail::CameraParams>& cameraParameters,
            std::vector<cv::Size>& full_image_sizes, std::vector<cv::Point>& corners,
            std::vector<cv::Size>& sizes);

    // blend_type 0 none, 1 feather, 2 multi-band. result receives the 8-bit panorama and result_mask its
    // validity mask. Returns STAGE_OK (an empty frame set gives an empty result and mask), or STAGE_REFUSED
    // with an empty result for a refused construction, an empty compensator handle, or more frames than
    // cameras, corners, sizes or seam masks.
    int blend(std::vector<cv::Mat>& video_frames, std::vector<cv::detail::CameraParams>& cameraParameters,
              std::vector<cv::Point>& corners, std::vector<cv::Size>& sizes,
              cv::Ptr<cv::detail::ExposureCompensator>& compensator, std::vector<cv::Mat>& masks_warped,
              int blend_type, bool try_gpu, float blend_strength, cv::Mat& result, cv::Mat& result_mask);

    // Takes over the compose cache that `built` filled while composing a frame set of the same calibration:
    // its maps, masks, gains and feather weights are shared, read-only, instead of being built again. The
    // two objects may then compose on different threads.
    void shareCacheOf(const Blender& built) { compose_cache = built.compose_cache; }

  private:
    cv::Mat image_warped;
    cv::Mat image_warped_temp;
    // The warped all-valid masks and the composition-scale seam masks are the calibration's: compose_cache
    // holds them, with the projection maps, for the life of this object.
    cv::Ptr<cv::detail::Blender> blender;
    cv::Ptr<cv::detail::RotationWarper> warper;
    double compose_work_aspect;
    double compose_scale;
    ComposeCache compose_cache;
    cv::Ptr<FeatherWeightBlender> feather_blender;
};

// Blend width of a panorama rectangle: sqrt(area) * blend_strength / 100.
float blendWidth(const cv::Rect& panorama, float blend_strength);
// Multi-band band count for a blend width of at least 1 (never below 0, a hard seam).
int multiBandCount(float blend_width);
// The library blender for blend_type (0 none, 1 feather, 2 multi-band) tuned to blend_width: a width below 1
// blends nothing, multi-band gets multiBandCount bands, feather the sharpness 1 / width.
cv::Ptr<cv::detail::Blender> createLibraryBlender(int blend_type, bool try_gpu, float blend_width);
