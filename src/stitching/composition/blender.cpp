/*
 * Turns a set of camera frames into one 8-bit panorama with a coverage mask: frames are warped
 * through cached projection maps, exposure-compensated and blended. layOut has to succeed first,
 * because it scales the cameras to composing resolution and makes the warper, without which
 * composeWith refuses. Both compose and blend end in composeWith, which runs prepare, then
 * feedCamera per frame, then finish. prepare picks the seam strips, the feather plan or a library
 * blender and records the choice in two flags that the later steps follow. The cache and the
 * strips outlive one composition.
 */
#include "stitching/composition/blender.h"

#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

#include "stitching/composition/camera_threads.h"
#include "stitching/composition/feather_weight_blender.h"
#include "stitching/warper_bands.h"

namespace {

// Natural logarithm of 2; dividing a natural logarithm by it gives the base-2 logarithm.
constexpr double kLog2 = 0.6931471805599453;
// A multi-band pyramid needs at least its base level; narrower blend widths than two pixels get just that.
constexpr int kMinBands = 0;

// OpenCV's rotation warpers accept K only as a 3x3 CV_32F matrix, while CameraParams::K() returns
// doubles.
cv::Mat_<float> singlePrecisionIntrinsics(const cv::detail::CameraParams& camera) {
    cv::Mat_<float> K;
    camera.K().convertTo(K, CV_32F);
    return K;
}

}  // namespace

// A 4000x1000 panorama at strength 5 gives sqrt(4000000) * 5 / 100 = 100 pixels.
float blendWidth(const cv::Rect& panorama, float blend_strength) {
    return static_cast<float>(std::sqrt(static_cast<double>(panorama.area())) * blend_strength / 100.0);
}

int multiBandCount(float blend_width) {
    // The bands are log2(width) - 1, rounded up: width 100 gives 6.64 - 1 = 5.64, so 6 bands.
    // Width 1 gives -1, which the clamp below raises to 0.
    const int bands = static_cast<int>(std::ceil(std::log(blend_width) / kLog2) - 1.0);
    return std::max(bands, kMinBands);
}

cv::Ptr<cv::detail::Blender> createLibraryBlender(int blend_type, bool try_gpu, float blend_width) {
    // Tested before the type, so a narrow width overrides any requested blending. It also keeps
    // the logarithm in multiBandCount from going below zero and the feather sharpness 1 / width at
    // 1 or less.
    if (blend_width < 1.f) return cv::detail::Blender::createDefault(cv::detail::Blender::NO, try_gpu);
    if (blend_type == cv::detail::Blender::MULTI_BAND) {
        cv::Ptr<cv::detail::Blender> blender = cv::detail::Blender::createDefault(blend_type, try_gpu);
        blender.dynamicCast<cv::detail::MultiBandBlender>()->setNumBands(multiBandCount(blend_width));
        return blender;
    }
    // createDefault hands its GPU flag to the feather blender as the sharpness, so that one is built
    // directly.
    if (blend_type == cv::detail::Blender::FEATHER)
        return cv::makePtr<cv::detail::FeatherBlender>(1.f / blend_width);
    // Reached by NO and by unknown types; OpenCV throws on the latter.
    return cv::detail::Blender::createDefault(blend_type, try_gpu);
}

Blender::Blender(const Calibration& calibration, const CompositionSettings& settings)
    : seam_masks(calibration.seam_masks), compensator(calibration.compensator), settings(settings) {
    const size_t videos = calibration.cameras.size();
    // The count comes from the cameras themselves, so a refusal here means no factory, no cameras
    // or too few frame sizes. The object is still constructed, but its warper stays empty and
    // composeWith turns every frame set away.
    if (!layOut(calibration.work_scale, calibration.warped_image_scale, calibration.warper_creator, videos,
                calibration.cameras, calibration.full_image_sizes, calibration.compose_scale))
        std::cout << "Compositing needs a warp type and a camera, frame size, corner and size for each of "
                  << videos << " videos." << std::endl;
}

Blender::Blender(double& work_scale, float& warped_image_scale, cv::Ptr<cv::WarperCreator>& warper_creator,
                 int no_of_videos, std::vector<cv::detail::CameraParams>& cameraParameters,
                 std::vector<cv::Size>& full_image_sizes, std::vector<cv::Point>& corners,
                 std::vector<cv::Size>& sizes) {
    // A negative count becomes 0, which layOut refuses; cast directly to size_t it would turn into
    // a huge number.
    const size_t videos = static_cast<size_t>(std::max(no_of_videos, 0));
    // The output vectors are measured before layOut runs, since the loop at the end writes to them
    // by index.
    if (corners.size() < videos || sizes.size() < videos ||
        !layOut(work_scale, warped_image_scale, warper_creator, videos, cameraParameters, full_image_sizes,
                1.0)) {
        std::cout << "Compositing needs a warp type and a camera, frame size, corner and size for each of "
                  << no_of_videos << " videos." << std::endl;
        // The empty warper is the mark of a refused calibration that composeWith checks.
        warper.release();
        return;
    }
    // The caller's variables are written only after layOut has succeeded, from its results in own.
    // A second construction from the converted values would scale them again: at work scale 0.5 a
    // focal length of 800 becomes 1600, then 3200.
    warped_image_scale = own.warped_image_scale;
    for (size_t i = 0; i < videos; ++i) {
        cameraParameters[i] = own.cameras[i];
        corners[i] = own.corners[i];
        sizes[i] = own.sizes[i];
    }
}

bool Blender::layOut(double work_scale, float warped_image_scale,
                     const cv::Ptr<cv::WarperCreator>& warper_creator, size_t videos,
                     const std::vector<cv::detail::CameraParams>& cameras,
                     const std::vector<cv::Size>& full_image_sizes, double scale) {
    // Checked before any member changes, so a refused layout leaves no half-converted state.
    if (!warper_creator || videos == 0 || cameras.size() < videos || full_image_sizes.size() < videos)
        return false;
    compose_scale = scale;
    // Ratio from work scale to composing scale: with a work scale of 0.5 and composing at 1.0 it
    // is 2, and focal lengths, principal points and the warp scale all double.
    compose_work_aspect = compose_scale / work_scale;
    own.warped_image_scale = warped_image_scale * static_cast<float>(compose_work_aspect);
    warper = warper_creator->create(own.warped_image_scale);
    warper_factory = warper_creator;
    compose_cache.useWarperFactory(warper_creator, own.warped_image_scale);

    own.cameras.assign(cameras.begin(), cameras.begin() + videos);
    // Sized before the threads start: each thread then writes only its own element, and no vector
    // reallocates under another.
    own.corners.resize(videos);
    own.sizes.resize(videos);
    // Bounding a warped frame projects every pixel of it; a warper keeps the camera of its last call, so each
    // camera's thread has one of its own.
    onThreadPerCamera(videos, [&](size_t i) {
        cv::detail::CameraParams& camera = own.cameras[i];
        camera.focal *= compose_work_aspect;
        camera.ppx *= compose_work_aspect;
        camera.ppy *= compose_work_aspect;
        // The frame size must be the composed one, matching the intrinsics just scaled; a
        // full-size frame with reduced intrinsics would give a wrong rectangle.
        const cv::Rect roi = warpRoiInBands(*warper_creator->create(own.warped_image_scale),
                                            composedFrameSize(full_image_sizes[i], compose_scale),
                                            singlePrecisionIntrinsics(camera), camera.R);
        own.corners[i] = roi.tl();
        own.sizes[i] = roi.size();
    });
    return true;
}

std::unique_ptr<Blender> Blender::sharing(const Blender& built) {
    std::unique_ptr<Blender> sibling(new Blender);
    sibling->own = built.own;
    sibling->seam_masks = built.seam_masks;
    sibling->compensator = built.compensator;
    sibling->settings = built.settings;
    sibling->compose_work_aspect = built.compose_work_aspect;
    sibling->compose_scale = built.compose_scale;
    sibling->shareCacheOf(built);
    sibling->warper_factory = built.warper_factory;
    // The sibling gets a new warper because a warper holds the camera of its last call and two
    // threads would overwrite each other's. If built was refused, the sibling has no warper either
    // and refuses likewise.
    if (built.warper) sibling->warper = built.warper_factory->create(built.own.warped_image_scale);
    return sibling;
}

void Blender::projectAhead(const std::vector<cv::Size>& frameSizes) {
    if (!warper) return;
    // Extra frame sizes or cameras are ignored, so a mismatch in counts cannot index past either
    // vector.
    const size_t count = std::min(frameSizes.size(), own.cameras.size());
    std::vector<cv::Mat> intrinsics, rotations;
    std::vector<cv::Size> composedSizes;
    for (size_t i = 0; i < count; ++i) {
        intrinsics.push_back(singlePrecisionIntrinsics(own.cameras[i]));
        rotations.push_back(own.cameras[i].R);
        // The same size rule as in composedFrames, so the maps made here fit the frames that
        // compose later hands on.
        composedSizes.push_back(composedFrameSize(frameSizes[i], compose_scale));
    }
    compose_cache.projectAll(intrinsics, rotations, composedSizes);
}

// The layout, warper and cached projections stay, so `seamed` must have the same cameras. Strips
// cut from the old masks are replaced in prepareStrips, which compares them with the masks in use.
void Blender::useSeamsOf(const Calibration& seamed) {
    seam_masks = seamed.seam_masks;
    compensator = seamed.compensator;
}

int Blender::compose(const std::vector<cv::Mat>& frames, cv::Mat& result, cv::Mat& result_mask) {
    return composeWith({own.cameras, own.corners, own.sizes, compensator, seam_masks, settings},
                       composedFrames(frames), result, result_mask);
}

const std::vector<cv::Mat>& Blender::composedFrames(const std::vector<cv::Mat>& frames) {
    // At full scale the caller's own vector is returned without a copy. Otherwise the result
    // refers to scaled_frames, which the next call overwrites.
    if (compose_scale == 1) return frames;
    scaled_frames.resize(frames.size());
    // Area averaging keeps what a smaller panorama can show of the frame without aliasing its detail.
    for (size_t i = 0; i < frames.size(); ++i)
        cv::resize(frames[i], scaled_frames[i], composedFrameSize(frames[i].size(), compose_scale), 0, 0,
                   cv::INTER_AREA);
    return scaled_frames;
}

int Blender::blend(std::vector<cv::Mat>& video_frames,
                   std::vector<cv::detail::CameraParams>& cameraParameters, std::vector<cv::Point>& corners,
                   std::vector<cv::Size>& sizes, cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                   std::vector<cv::Mat>& masks_warped, int blend_type, bool try_gpu, float blend_strength,
                   cv::Mat& result, cv::Mat& result_mask) {
    // The frames go in unscaled, since the in-place constructor lays out at compose scale 1.
    return composeWith(
        {cameraParameters, corners, sizes, compensator, masks_warped, {blend_type, try_gpu, blend_strength}},
        video_frames, result, result_mask);
}

int Blender::composeWith(const Inputs& inputs, const std::vector<cv::Mat>& frames, cv::Mat& result,
                         cv::Mat& result_mask) {
    // Cleared before the checks, so a refusal cannot leave an earlier panorama in the caller's
    // images.
    result.release();
    result_mask.release();
    const size_t count = frames.size();
    // The inputs may cover more cameras than there are frames; the first `count` are used. This
    // comes before the empty-set test, so a refused calibration is reported even for no frames.
    if (!warper || !inputs.compensator || inputs.cameras.size() < count || inputs.corners.size() < count ||
        inputs.sizes.size() < count || inputs.seam_masks.size() < count) {
        std::cout << "Cannot compose " << count << " frames: the calibration is incomplete." << std::endl;
        return kStageRefused;
    }
    if (count == 0) return kStageOk;
    prepare(inputs, frames);
    for (size_t i = 0; i < count; ++i) feedCamera(inputs, i, frames[i]);
    finish(result, result_mask);
    return kStageOk;
}

void Blender::prepare(const Inputs& inputs, const std::vector<cv::Mat>& frames) {
    // The first frame set projects every camera's pixels once for all later ones; the cameras side by side.
    const size_t count = frames.size();
    std::vector<cv::Mat> intrinsics, rotations(count),
        seam_masks_used(inputs.seam_masks.begin(), inputs.seam_masks.begin() + count);
    std::vector<cv::Size> frame_sizes(count);
    for (size_t i = 0; i < count; ++i) {
        intrinsics.push_back(singlePrecisionIntrinsics(inputs.cameras[i]));
        rotations[i] = inputs.cameras[i].R;
        frame_sizes[i] = frames[i].size();
    }
    compose_cache.prepareAll(*warper, intrinsics, rotations, frame_sizes, seam_masks_used);
    compose_cache.prepareGains(inputs.compensator, inputs.corners, count);

    const CompositionSettings& s = inputs.settings;
    // Made anew for each composition. For multi-band and feather it serves only to carry the
    // settled type and its band count or sharpness; the pixels go through strip_blender or
    // feather_blender.
    blender = createLibraryBlender(
        s.blend_type, s.try_gpu,
        blendWidth(cv::detail::resultRoi(inputs.corners, inputs.sizes), s.blend_strength));
    // The feather plan and the seam strips depend only on the calibration's masks, so the cached ones serve
    // every frame set.
    feathering = false;
    // finish clears the flag it used, but an exception before finish would leave it set and send
    // this frame set down the wrong path.
    blends_strips = false;
    if (auto multiBand = blender.dynamicCast<cv::detail::MultiBandBlender>()) {
        prepareStrips(inputs, count, multiBand->numBands());
        return;
    }
    if (auto feather = blender.dynamicCast<cv::detail::FeatherBlender>()) {
        const cv::Rect panorama = cv::detail::resultRoi(inputs.corners, inputs.sizes);
        feather_blender.prepare(
            compose_cache.featherPlan(panorama, inputs.corners, count, feather->sharpness()));
        warped_frames.resize(count);
        feathering = true;
        return;
    }
    // Only the plain blender arrives here, as neither cast matches it; it is also the one that
    // gets fed directly.
    blender->prepare(inputs.corners, inputs.sizes);
}

void Blender::prepareStrips(const Inputs& inputs, size_t count, int bands) {
    std::vector<cv::Mat> masks;
    for (size_t i = 0; i < count; ++i) masks.push_back(compose_cache.blendMask(i));
    warped_frames.resize(count);
    const std::vector<cv::Point> corners(inputs.corners.begin(), inputs.corners.begin() + count);
    // Strips are reused while masks, corners and band count all match. On a change a new object is
    // made instead of altering the old one, which siblings on other threads may still be reading.
    if (!seam_strips || !seam_strips->builtFrom(masks, corners, bands))
        seam_strips = std::make_shared<const SeamStrips>(masks, corners, bands);
    strip_blender.prepare(seam_strips);
    blends_strips = true;
}

void Blender::feedCamera(const Inputs& inputs, size_t camera, const cv::Mat& frame) {
    // Projection maps, masks and full-size gains are the calibration's, not the frame's: the cache builds
    // them for the first frame set and this object reuses them for every later one.
    const cv::Mat_<float> K = singlePrecisionIntrinsics(inputs.cameras[camera]);
    compose_cache.prepare(camera, *warper, K, inputs.cameras[camera].R, frame.size(),
                          inputs.seam_masks[camera]);
    // The feather and strip blenders read only some pixels of a warped frame, so only those are warped and
    // compensated; each camera's frame keeps its own storage for the next set.
    if (feathering || blends_strips) {
        // The regions must come from the blender that prepare chose, because they list the pixels
        // that this blender will read.
        const std::vector<cv::Rect>& regions =
            feathering ? compose_cache.blendRegions(camera) : seam_strips->readRegions(camera);
        cv::Mat& warped = warped_frames[camera];
        compose_cache.warp(camera, frame, warped, regions);
        // Gains are applied to the warped pixels in place, so this follows the warp and uses the
        // same regions.
        compose_cache.compensate(camera, inputs.compensator, inputs.corners[camera], warped, regions);
        if (feathering)
            feather_blender.feed(camera, warped);
        else
            strip_blender.feed(camera, warped);
        return;
    }
    // One scratch image serves all cameras in turn, since feed copies its pixels into the
    // blender's panorama before the next camera is warped.
    compose_cache.warp(camera, frame, image_warped);
    compose_cache.compensate(camera, inputs.compensator, inputs.corners[camera], image_warped);
    // The library blenders are fed the 16-bit form.
    image_warped.convertTo(image_warped_temp, CV_16S, 1, 0);
    blender->feed(image_warped_temp, compose_cache.blendMask(camera), inputs.corners[camera]);
}

void Blender::finish(cv::Mat& result, cv::Mat& result_mask) {
    // The library blenders keep their panorama in a UMat: receiving it as one hands the buffer over, where a
    // Mat would get a copy of it, only to be converted once more.
    if (feathering) {
        feather_blender.blendTo8U(result, result_mask);
        feathering = false;
    } else if (blends_strips) {
        strip_blender.blend(result, result_mask);
        blends_strips = false;
    } else {
        cv::UMat panorama, coverage;
        blender->blend(panorama, coverage);
        // The conversion saturates, so 16-bit values outside 0 to 255 are clamped.
        panorama.convertTo(result, CV_8U, 1, 0);
        coverage.copyTo(result_mask);
    }
    // Dropped on every path; prepare makes the next one from that composition's settings.
    blender.release();
}
