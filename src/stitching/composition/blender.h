#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/camera.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/warpers.hpp>
#include <opencv2/stitching/warpers.hpp>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/composition/compose_cache.h"
#include "stitching/composition/composition_settings.h"
#include "stitching/composition/feather_weight_blender.h"
#include "stitching/composition/seam_strips.h"
#include "stitching/stage_result.h"

// A blend type as the settings file names it, and its cv::detail::Blender type.
struct BlendTypeName {
    const char* word;
    int type;
};
// The blend types, the default first.
inline constexpr BlendTypeName kBlendTypes[] = {{"multiband", cv::detail::Blender::MULTI_BAND},
                                                {"no", cv::detail::Blender::NO},
                                                {"feather", cv::detail::Blender::FEATHER}};

// A calibration brought to full resolution: the cameras and warp scale, and every warped frame's place in the
// panorama.
struct FullResolutionLayout {
    std::vector<cv::detail::CameraParams> cameras;
    float warped_image_scale = 0;
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
};

// Composes one full-resolution frame set into a panorama with the calibration of the last pass.
// One object per thread; what it reads of the shared compensator, seam masks and warper factory it only
// reads.
class Blender {
  public:
    // Composes with its own full-resolution layout of calibration (which is not changed, so any number of
    // compositing stages may be built from one calibration) and with settings. A calibration without a warper
    // factory, without cameras or with fewer frame sizes than cameras is refused by every compose call.
    Blender(const Calibration& calibration, const CompositionSettings& settings);

    // The stage's form with the calibration in the caller's variables: converts, in place, cameraParameters
    // and warped_image_scale from work scale to full resolution (once: always hand it work-scale values) and
    // lays out corners and sizes at full resolution. With an empty warper factory, no_of_videos < 1 or
    // vectors shorter than no_of_videos nothing is changed and every blend call is refused.
    Blender(double& work_scale, float& warped_image_scale, cv::Ptr<cv::WarperCreator>& warper_creator,
            int no_of_videos, std::vector<cv::detail::CameraParams>& cameraParameters,
            std::vector<cv::Size>& full_image_sizes, std::vector<cv::Point>& corners,
            std::vector<cv::Size>& sizes);

    // Composes frames (one full-resolution frame per camera, in camera order) with the calibration and
    // settings this object was built from, at the calibration's compose scale. result receives the 8-bit
    // panorama and result_mask its validity mask. Returns kStageOk (an empty frame set gives an empty result
    // and mask), or kStageRefused with an empty result for a refused calibration or more frames than cameras
    // or seam masks.
    int compose(const std::vector<cv::Mat>& frames, cv::Mat& result, cv::Mat& result_mask);

    // The stage's form with the calibration handed in on every call: the full-resolution cameras, corners and
    // sizes the in-place constructor left, the trained compensator and the seam masks; blend_type 0 none,
    // 1 feather, 2 multi-band. Returns as compose does, and refuses an empty compensator handle.
    int blend(std::vector<cv::Mat>& video_frames, std::vector<cv::detail::CameraParams>& cameraParameters,
              std::vector<cv::Point>& corners, std::vector<cv::Size>& sizes,
              cv::Ptr<cv::detail::ExposureCompensator>& compensator, std::vector<cv::Mat>& masks_warped,
              int blend_type, bool try_gpu, float blend_strength, cv::Mat& result, cv::Mat& result_mask);

    // The full-resolution layout this object composes with (empty when its calibration was refused).
    const FullResolutionLayout& layout() const { return own; }

    // Builds what composing frames of frameSizes (full resolution) needs of the cameras alone, the projection
    // maps, before the calibration's seams are known (on threads of its own, compose_cache.h), so that the
    // first composition after them only cuts the projections by the seams.
    void projectAhead(const std::vector<cv::Size>& frameSizes);

    // Composes with the seam masks and the compensator of `seamed` from now on: the finished form of the
    // calibration this object was built from, whose cameras it has laid out and projected already.
    void useSeamsOf(const Calibration& seamed);

    // Takes over the compose cache that `built` filled while composing a frame set of the same calibration:
    // its maps, masks, gains, feather plan and seam strips are shared, read-only, instead of being built
    // again. The two objects may then compose on different threads.
    void shareCacheOf(const Blender& built) {
        compose_cache = built.compose_cache;
        seam_strips = built.seam_strips;
    }

    // A stage for another thread that composes exactly as `built` does: built's layout, seam masks,
    // compensator and settings, and its compose cache shared as shareCacheOf shares it; only the warper and
    // the scratch images are its own. Laying the calibration out anew would project the border of every
    // camera's frame again, a quarter of a second of a worker's start at 3 x 1280x720.
    static std::unique_ptr<Blender> sharing(const Blender& built);

  private:
    Blender() = default;

    // What one composition reads besides the frames.
    struct Inputs {
        const std::vector<cv::detail::CameraParams>& cameras;
        const std::vector<cv::Point>& corners;
        const std::vector<cv::Size>& sizes;
        const cv::Ptr<cv::detail::ExposureCompensator>& compensator;
        const std::vector<cv::Mat>& seam_masks;
        CompositionSettings settings;
    };

    // Converts the work-scale calibration into own and makes the warper; false (nothing made) when a warper
    // factory, a camera or a frame size is missing.
    bool layOut(double work_scale, float warped_image_scale, const cv::Ptr<cv::WarperCreator>& warper_creator,
                size_t videos, const std::vector<cv::detail::CameraParams>& cameras,
                const std::vector<cv::Size>& full_image_sizes, double scale);
    // The frames as composed: themselves at full resolution, else scaled copies in scaled_frames.
    const std::vector<cv::Mat>& composedFrames(const std::vector<cv::Mat>& frames);
    int composeWith(const Inputs& inputs, const std::vector<cv::Mat>& frames, cv::Mat& result,
                    cv::Mat& result_mask);
    // The steps of one composition: the calibration's per-camera work and the library blender, then each
    // camera's frame warped, compensated and fed, then the panorama.
    void prepare(const Inputs& inputs, const std::vector<cv::Mat>& frames);
    // Multi-band blending of `bands` bands in the seam strips of the cached blend masks.
    void prepareStrips(const Inputs& inputs, size_t count, int bands);
    void feedCamera(const Inputs& inputs, size_t camera, const cv::Mat& frame);
    void finish(cv::Mat& result, cv::Mat& result_mask);

    FullResolutionLayout own;
    std::vector<cv::Mat> seam_masks;
    cv::Ptr<cv::detail::ExposureCompensator> compensator;
    CompositionSettings settings;

    cv::Mat image_warped;
    cv::Mat image_warped_temp;
    // The warped all-valid masks and the composition-scale seam masks are the calibration's: compose_cache
    // holds them, with the projection maps, for the life of this object.
    cv::Ptr<cv::detail::Blender> blender;
    cv::Ptr<cv::detail::RotationWarper> warper;
    cv::Ptr<cv::WarperCreator> warper_factory;
    double compose_work_aspect = 1.0;
    double compose_scale = 1.0;
    std::vector<cv::Mat> scaled_frames;
    ComposeCache compose_cache;
    // Feather blending goes by the cache's plan instead of the library blender, reading only the pixels
    // within each camera's blend mask.
    bool feathering = false;
    FeatherWeightBlender feather_blender;
    // Each camera's warped frame for the feather and strip blenders, kept from one frame set to the next.
    std::vector<cv::Mat> warped_frames;
    // Multi-band blending: the strips depend only on the calibration's masks, so they are found once.
    std::shared_ptr<const SeamStrips> seam_strips;
    SeamStripBlender strip_blender;
    bool blends_strips = false;
};

// Blend width of a panorama rectangle: sqrt(area) * blend_strength / 100.
float blendWidth(const cv::Rect& panorama, float blend_strength);
// Multi-band band count for a blend width of at least 1 (never below 0, a hard seam).
int multiBandCount(float blend_width);
// The library blender for blend_type (0 none, 1 feather, 2 multi-band) tuned to blend_width: a width below 1
// blends nothing, multi-band gets multiBandCount bands, feather the sharpness 1 / width.
cv::Ptr<cv::detail::Blender> createLibraryBlender(int blend_type, bool try_gpu, float blend_width);
