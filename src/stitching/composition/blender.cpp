#include "stitching/composition/blender.h"

#include <cmath>
#include <iostream>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

#include "stitching/composition/feather_weight_blender.h"

namespace {

constexpr double LOG_2 = 0.6931471805599453;
// A multi-band pyramid needs at least its base level; narrower blend widths than two pixels get just that.
constexpr int MIN_BANDS = 0;

cv::Mat_<float> singlePrecisionIntrinsics(const cv::detail::CameraParams& camera) {
    cv::Mat_<float> K;
    camera.K().convertTo(K, CV_32F);
    return K;
}

}  // namespace

float blendWidth(const cv::Rect& panorama, float blend_strength) {
    return static_cast<float>(std::sqrt(static_cast<double>(panorama.area())) * blend_strength / 100.0);
}

int multiBandCount(float blend_width) {
    const int bands = static_cast<int>(std::ceil(std::log(blend_width) / LOG_2) - 1.0);
    return std::max(bands, MIN_BANDS);
}

cv::Ptr<cv::detail::Blender> createLibraryBlender(int blend_type, bool try_gpu, float blend_width) {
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
    return cv::detail::Blender::createDefault(blend_type, try_gpu);
}

Blender::Blender(double& work_scale, float& warped_image_scale, cv::Ptr<cv::WarperCreator>& warper_creator,
                 int no_of_videos, std::vector<cv::detail::CameraParams>& cameraParameters,
                 std::vector<cv::Size>& full_image_sizes, std::vector<cv::Point>& corners,
                 std::vector<cv::Size>& sizes)
    : compose_work_aspect(1.0), compose_scale(1.0) {
    const size_t videos = static_cast<size_t>(std::max(no_of_videos, 0));
    if (!warper_creator || videos == 0 || cameraParameters.size() < videos ||
        full_image_sizes.size() < videos || corners.size() < videos || sizes.size() < videos) {
        std::cout << "Compositing needs a warp type and a camera, frame size, corner and size for each of "
                  << no_of_videos << " videos." << std::endl;
        return;
    }
    compose_work_aspect = compose_scale / work_scale;
    warped_image_scale *= static_cast<float>(compose_work_aspect);
    warper = warper_creator->create(warped_image_scale);
    compose_cache.useWarperFactory(warper_creator, warped_image_scale);

    for (size_t i = 0; i < videos; ++i) {
        cv::detail::CameraParams& camera = cameraParameters[i];
        camera.focal *= compose_work_aspect;
        camera.ppx *= compose_work_aspect;
        camera.ppy *= compose_work_aspect;
        const cv::Rect roi =
            warper->warpRoi(full_image_sizes[i], singlePrecisionIntrinsics(camera), camera.R);
        corners[i] = roi.tl();
        sizes[i] = roi.size();
    }
}

int Blender::blend(std::vector<cv::Mat>& video_frames,
                   std::vector<cv::detail::CameraParams>& cameraParameters, std::vector<cv::Point>& corners,
                   std::vector<cv::Size>& sizes, cv::Ptr<cv::detail::ExposureCompensator>& compensator,
                   std::vector<cv::Mat>& masks_warped, int blend_type, bool try_gpu, float blend_strength,
                   cv::Mat& result, cv::Mat& result_mask) {
    result.release();
    result_mask.release();
    const size_t frames = video_frames.size();
    if (!warper || !compensator || cameraParameters.size() < frames || corners.size() < frames ||
        sizes.size() < frames || masks_warped.size() < frames) {
        std::cout << "Cannot compose " << frames << " frames: the calibration is incomplete." << std::endl;
        return STAGE_REFUSED;
    }
    if (frames == 0) return STAGE_OK;

    // The first frame set projects every camera's pixels once for all later ones; the cameras side by side.
    std::vector<cv::Mat> intrinsics, rotations(frames),
        seam_masks(masks_warped.begin(), masks_warped.begin() + frames);
    std::vector<cv::Size> frame_sizes(frames);
    for (size_t i = 0; i < frames; ++i) {
        intrinsics.push_back(singlePrecisionIntrinsics(cameraParameters[i]));
        rotations[i] = cameraParameters[i].R;
        frame_sizes[i] = video_frames[i].size();
    }
    compose_cache.prepareAll(*warper, intrinsics, rotations, frame_sizes, seam_masks);

    for (size_t i = 0; i < frames; ++i) {
        cv::Mat full_frame = video_frames[i];
        const cv::Size frame_size = full_frame.size();
        const cv::Mat_<float> K = singlePrecisionIntrinsics(cameraParameters[i]);
        const cv::Mat& R = cameraParameters[i].R;

        // Projection maps, masks and full-size gains are the calibration's, not the frame's: the cache builds
        // them for the first frame set and this Blender reuses them for every later one.
        compose_cache.prepare(i, *warper, K, R, frame_size, masks_warped[i]);
        compose_cache.warp(i, full_frame, image_warped);
        compose_cache.compensate(i, compensator, corners[i], image_warped);

        full_frame.release();

        if (!blender) {
            blender = createLibraryBlender(blend_type, try_gpu,
                                           blendWidth(cv::detail::resultRoi(corners, sizes), blend_strength));
            // Feather weights depend only on the calibration's masks, so the cached ones serve every frame
            // set; the feather blender is kept from one frame set to the next (prepare clears its sums).
            if (auto feather = blender.dynamicCast<cv::detail::FeatherBlender>()) {
                if (!feather_blender || feather_blender->sharpness() != feather->sharpness())
                    feather_blender = cv::makePtr<FeatherWeightBlender>(feather->sharpness());
                blender = feather_blender;
            }
            blender->prepare(corners, sizes);
        }
        // The feather and multi-band blenders read 8-bit images as they are, with the same result as from
        // their 16-bit form; the others are fed that form.
        if (blender == feather_blender) {
            feather_blender->feedWeighted(
                image_warped, compose_cache.featherWeights(i, feather_blender->sharpness()), corners[i]);
        } else if (blender.dynamicCast<cv::detail::MultiBandBlender>()) {
            blender->feed(image_warped, compose_cache.blendMask(i), corners[i]);
        } else {
            image_warped.convertTo(image_warped_temp, CV_16S, 1, 0);
            blender->feed(image_warped_temp, compose_cache.blendMask(i), corners[i]);
        }
    }

    // The library blenders keep their panorama in a UMat: receiving it as one hands the buffer over, where a
    // Mat would get a copy of it, only to be converted once more.
    if (blender == feather_blender) {
        feather_blender->blendTo8U(result, result_mask);
    } else {
        cv::UMat panorama, coverage;
        blender->blend(panorama, coverage);
        panorama.convertTo(result, CV_8U, 1, 0);
        coverage.copyTo(result_mask);
    }
    blender.release();
    return STAGE_OK;
}
