#include "stitching/run/cycle_composition.h"

#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "stitching/stage_result.h"

std::shared_ptr<const CycleComposition> CycleComposition::calibrateAndCompose(std::vector<cv::Mat>& frames,
                                                                              const StitchingSettings& settings,
                                                                              cv::Mat& panorama) {
    std::shared_ptr<CycleComposition> cycle(new CycleComposition);
    const int videos = static_cast<int>(frames.size());
    CycleCalibration& c = cycle->calibration;
    if (!calibrate(frames, videos, settings, c)) return nullptr;
    // The pass's own stage converts the calibration's values in place; the hand-off copy keeps them as
    // refinement left them.
    cycle->first = std::make_unique<Blender>(c.work_scale, c.warped_image_scale, c.warper_creator, videos,
                                             c.cameraParameters, c.full_image_sizes, c.corners, c.sizes);
    cv::Mat mask;
    if (cycle->first->blend(frames, c.cameraParameters, c.corners, c.sizes, c.compensator, c.masks_warped,
                            settings.blend_type, settings.try_gpu, settings.blend_strength, panorama,
                            mask) != STAGE_OK)
        return nullptr;
    cycle->blend_type = settings.blend_type;
    cycle->try_gpu = settings.try_gpu;
    cycle->blend_strength = settings.blend_strength;
    return cycle;
}

void CycleComposer::buildFor(const std::shared_ptr<const CycleComposition>& next) {
    const CycleCalibration& c = next->calibration;
    work_scale = c.work_scale;
    warped_image_scale = c.handOffWarpScale;
    warper_creator = c.warper_creator;
    cameras = c.handOffCameras;
    full_image_sizes = c.full_image_sizes;
    corners = c.corners;
    sizes = c.sizes;
    compensator = c.compensator;
    masks = c.masks_warped;
    blender = std::make_unique<Blender>(work_scale, warped_image_scale, warper_creator,
                                        static_cast<int>(cameras.size()), cameras, full_image_sizes, corners,
                                        sizes);
    blender->shareCacheOf(*next->first);
    cycle = next;
}

cv::Mat CycleComposer::compose(const std::shared_ptr<const CycleComposition>& next, std::vector<cv::Mat>& frames) {
    if (cycle != next) buildFor(next);
    cv::Mat panorama, mask;
    if (blender->blend(frames, cameras, corners, sizes, compensator, masks, cycle->blend_type, cycle->try_gpu,
                       cycle->blend_strength, panorama, mask) != STAGE_OK)
        throw std::runtime_error("the compositing stage refused the frame set");
    if (panorama.empty()) throw std::runtime_error("the compositing stage returned no panorama");
    return panorama;
}

void normaliseSize(cv::Mat& panorama, int width, int height) {
    if (panorama.cols != width || panorama.rows != height)
        cv::resize(panorama, panorama, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
}
