#include "stitching/run/early_projection.h"

#include "stitching/composition/same_matrices.h"
#include "stitching/warp_images.h"

namespace {

bool sameCamera(const cv::detail::CameraParams& a, const cv::detail::CameraParams& b) {
    return a.focal == b.focal && a.aspect == b.aspect && a.ppx == b.ppx && a.ppy == b.ppy &&
           sameValues(a.R, b.R) && sameValues(a.t, b.t);
}

// Whether a stage laid out with `early` lays out and projects exactly as one built from `finished` would.
bool sameCameras(const Calibration& early, const Calibration& finished) {
    if (early.work_scale != finished.work_scale || early.warped_image_scale != finished.warped_image_scale ||
        early.compose_scale != finished.compose_scale ||
        early.full_image_sizes != finished.full_image_sizes ||
        early.cameras.size() != finished.cameras.size())
        return false;
    for (size_t i = 0; i < early.cameras.size(); ++i)
        if (!sameCamera(early.cameras[i], finished.cameras[i])) return false;
    return true;
}

}  // namespace

EarlyProjection::~EarlyProjection() {
    for (Started& stage : started)
        if (stage.stage.valid()) stage.stage.wait();
}

void EarlyProjection::start(const CalibrationPass& estimated, const StitchingSettings& attempt,
                            double compose_scale) {
    Calibration cameras;
    cameras.compose_scale = compose_scale;
    cameras.work_scale = estimated.work_scale;
    cameras.warped_image_scale = estimated.warped_image_scale;
    cameras.cameras = estimated.cameraParameters;  // CameraParams copies its matrices
    cameras.full_image_sizes = estimated.full_image_sizes;
    // The warping stage makes the same warper factory from the same setting later on.
    cameras.warper_creator = createWarperCreator(attempt.warp_type);
    // A stage that could not lay these out would say so on standard output; the usual one says it in its
    // place.
    if (!cameras.warper_creator || cameras.cameras.empty() ||
        cameras.full_image_sizes.size() < cameras.cameras.size())
        return;
    const CompositionSettings composition = compositionSettingsOf(attempt);
    std::future<std::unique_ptr<Blender>> stage =
        std::async(std::launch::async, [cameras, composition]() -> std::unique_ptr<Blender> {
            auto blender = std::make_unique<Blender>(cameras, composition);
            blender->projectAhead(cameras.full_image_sizes);
            return blender;
        });
    started.push_back({std::move(cameras), std::move(stage)});
}

std::unique_ptr<Blender> EarlyProjection::takeFor(const Calibration& calibration) {
    for (auto stage = started.rbegin(); stage != started.rend(); ++stage) {
        if (!stage->stage.valid() || !sameCameras(stage->cameras, calibration)) continue;
        try {
            std::unique_ptr<Blender> blender = stage->stage.get();
            blender->useSeamsOf(calibration);
            return blender;
        } catch (const std::exception&) {
            return nullptr;
        }
    }
    return nullptr;
}
