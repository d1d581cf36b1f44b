/*
 * Builds the compositing stage for a calibration and composes frame sets with it. A
 * CycleComposition holds a calibration, its settings and a first Blender that has already composed
 * one frame set; it is handed out as const and shared. A CycleComposer derives its own Blender
 * from that first one and changes it when it is given another cycle. A recalibration that finds
 * the running geometry again returns the running cycle itself, so composers see no change.
 */
#include "stitching/run/cycle_composition.h"

#include <iostream>
#include <opencv2/imgproc.hpp>
#include <stdexcept>

#include "common/start_timeline.h"
#include "stitching/calibration_pass.h"
#include "stitching/run/early_projection.h"
#include "stitching/run/frame_set_reader.h"
#include "stitching/run/panorama_size.h"
#include "stitching/stage_result.h"

namespace {

// The scale a run composes at: the first calibration's layout decides it for the whole run, so that every
// later panorama comes out at the first one's size.
double composeScaleFor(const PanoramaLayout& layout, const StitchingSettings& settings,
                       const std::shared_ptr<const CycleComposition>& running) {
    // Reusing the running scale also means that settings.panorama_max_width has no effect here
    // after the first calibration.
    if (running) return running->composeScale();
    return panoramaScale(layout.panorama, settings.panorama_max_width).scale;
}

// The layout of the finished pass's cameras as composed at compose_scale.
PanoramaLayout composedLayout(const CalibrationPass& pass, double compose_scale) {
    // Only cameras, scales and image sizes go in, so the layout is known before a frame is
    // composed.
    const PanoramaProjection projection(pass.cameraParameters, pass.work_scale, pass.warped_image_scale,
                                        *pass.warper_creator, compose_scale);
    return panoramaLayout(projection, pass.full_image_sizes);
}

}  // namespace

std::shared_ptr<const CycleComposition> CycleComposition::calibrateAndCompose(
    const std::vector<cv::Mat>& frames, const StitchingSettings& settings, cv::Mat& panorama,
    CheckedCalibration& checked, const std::shared_ptr<const CycleComposition>& running,
    GeometryComparison& comparison) {
    CalibrationPass pass;
    // A recalibration mostly finds the running geometry again, which has its stage already.
    EarlyProjection early;
    // Stays empty when a cycle is running, so no stage is started ahead for a recalibration.
    PlausibleCameras startProjecting;
    if (!running)
        startProjecting = [&early, &settings](const CalibrationPass& estimated,
                                              const StitchingSettings& attempt,
                                              const PanoramaLayout& layout) {
            // This callback exists only without a running cycle, hence the nullptr. The scale
            // comes from the same function as the final one below, so both agree when the layout
            // and the width limit do.
            early.start(estimated, attempt, composeScaleFor(layout, settings, nullptr));
        };
    // A run's first calibration also checks the order the cameras are given in.
    StitchingSettings attempt = settings;
    attempt.check_view_order = !running;
    checked = calibrateWithCheckedLayout(frames, attempt, pass, startProjecting);
    // A non-empty view order ends the attempt without a message here; the caller finds it in
    // `checked`, which is filled before any return.
    if (!checked.viewOrder.empty()) return nullptr;
    if (!checked.calibrated) {
        if (!checked.verdict.plausible)
            std::cerr << "No calibration gave a plausible camera layout: " << checked.verdict.reason
                      << std::endl;
        return nullptr;
    }
    // The seam tint marks every panorama of the run, this first one too; the calibration saw the frames as
    // they are.
    const std::vector<cv::Mat> shown = settings.showStitchSeam ? seamTinted(frames) : frames;
    // `comparison` is written only on this path; without a running cycle it keeps what the caller
    // put in.
    if (running) {
        comparison = compareWithRunning(*running->calibration, pass, settings.confidence_threshold);
        // The new calibration is discarded and the same pointer goes back. The frame set still
        // needs its panorama, so a temporary composer makes it from the running stage; that
        // composer throws on failure, whereas the first compose of a new cycle returns nullptr.
        if (comparison.same) {
            CycleComposer composer;
            panorama = composer.compose(running, shown);
            return running;
        }
    }
    // Calibrated at the cameras' resolution, composed at the run's scale; the layout said to the run is the
    // one composed.
    Calibration calibration = calibrationOf(pass);
    calibration.compose_scale = composeScaleFor(checked.layout, settings, running);
    // At scale 1 the checked layout already describes the composed panorama and is left alone.
    if (calibration.compose_scale != 1 && pass.warper_creator) {
        if (!running)
            std::cerr << describeScale(panoramaScale(checked.layout.panorama, settings.panorama_max_width),
                                       checked.layout.panorama, settings.panorama_max_width)
                      << std::endl;
        checked.layout = composedLayout(pass, calibration.compose_scale);
    }
    // Filled through a non-const pointer and returned as const. The calibration and settings have
    // to be in place first, as the stage is obtained from them.
    std::shared_ptr<CycleComposition> cycle(new CycleComposition);
    cycle->calibration = std::make_shared<const Calibration>(std::move(calibration));
    cycle->settings = compositionSettingsOf(settings);
    cycle->first = early.takeFor(*cycle->calibration);
    // Without a stage prepared early for this calibration, which is always so in a recalibration,
    // it is built here and the first frame set waits for it.
    if (!cycle->first) cycle->first = std::make_unique<Blender>(*cycle->calibration, cycle->settings);
    timeline::mark("compositing stage ready");
    cv::Mat mask;
    // Composing once before the cycle is returned means that a stage which refuses its frames
    // never reaches the caller. The mask is required by the call and not used further.
    if (cycle->first->compose(shown, panorama, mask) != kStageOk) return nullptr;
    timeline::mark("first frame set composed");
    return cycle;
}

// Takes a finished calibration, with its compose_scale already set, and skips calibrating and
// comparing. An empty panorama counts as failure here too, even when the stage reports success.
std::shared_ptr<const CycleComposition> CycleComposition::composeWith(
    std::shared_ptr<const Calibration> calibration, const CompositionSettings& settings,
    const std::vector<cv::Mat>& frames, cv::Mat& panorama) {
    std::shared_ptr<CycleComposition> cycle(new CycleComposition);
    cycle->calibration = std::move(calibration);
    cycle->settings = settings;
    cycle->first = std::make_unique<Blender>(*cycle->calibration, cycle->settings);
    timeline::mark("compositing stage ready");
    cv::Mat mask;
    if (cycle->first->compose(frames, panorama, mask) != kStageOk || panorama.empty()) return nullptr;
    timeline::mark("first frame set composed");
    return cycle;
}

// Dereferences warper_creator unchecked, so the calibration must carry one.
PanoramaLayout composedLayoutOf(const Calibration& calibration) {
    const PanoramaProjection projection(calibration.cameras, calibration.work_scale,
                                        calibration.warped_image_scale, *calibration.warper_creator,
                                        calibration.compose_scale);
    return panoramaLayout(projection, calibration.full_image_sizes);
}

// `next` must not be null. Frame sets of one cycle reuse the same Blender; only a different
// pointer leads to a new one.
cv::Mat CycleComposer::compose(const std::shared_ptr<const CycleComposition>& next,
                               const std::vector<cv::Mat>& frames) {
    if (cycle != next) {
        // The Blender is replaced before the cycle: if sharing throws, the old pair stays matched
        // and the next call tries again. Holding the cycle also keeps alive the stage this Blender
        // shares from.
        blender = Blender::sharing(*next->first);
        cycle = next;
    }
    // Too many frames are refused as well as too few, since each camera needs exactly one.
    if (frames.size() != cycle->calibration->cameras.size())
        throw std::runtime_error("a frame set lacks frames");
    cv::Mat panorama, mask;
    if (blender->compose(frames, panorama, mask) != kStageOk)
        throw std::runtime_error("the compositing stage refused the frame set");
    if (panorama.empty()) throw std::runtime_error("the compositing stage returned no panorama");
    return panorama;
}

// A panorama already at the wanted size is not resampled, so its pixels stay exactly as composed;
// any other is stretched to fit, without keeping its proportions.
void normaliseSize(cv::Mat& panorama, int width, int height) {
    if (panorama.cols != width || panorama.rows != height)
        cv::resize(panorama, panorama, cv::Size(width, height), 0, 0, cv::INTER_LINEAR);
}
