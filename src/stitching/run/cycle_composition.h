#pragma once
// What the compose workers share of one calibration cycle, and each worker's own compositing stage for it.
// The cycle's first composition builds the projection maps, masks, gains and feather weights; every worker's
// stage then reads those instead of building them again, and is itself built once per cycle, not per frame
// set.
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/checked_calibration.h"
#include "stitching/composition/blender.h"
#include "stitching/composition/composition_settings.h"
#include "stitching/run/steady_geometry.h"
#include "stitching/stitching_settings.h"

class CycleComposition {
  public:
    // Calibrates on the cycle's first frame set (judging its camera layout, checked_calibration.h) and
    // composes that set into `panorama` (8-bit), with the seam tint when the settings show the seams. Null
    // when a stage refused its settings or input or no layout was plausible (what was wrong has been
    // printed). `checked` receives the judged layout. Library errors propagate. With a running cycle (the one
    // before), a calibration that finds the running geometry again (steady_geometry.h) returns the running
    // cycle itself, so its seams and gains go on too; `comparison` says how the two compared.
    static std::shared_ptr<const CycleComposition> calibrateAndCompose(
        const std::vector<cv::Mat>& frames, const StitchingSettings& settings, cv::Mat& panorama,
        CheckedCalibration& checked, const std::shared_ptr<const CycleComposition>& running,
        GeometryComparison& comparison);

    // A cycle of a calibration made before (a rig file's) that composes `frames` into `panorama` as its first
    // frame set. Null when the compositing stage refuses them.
    static std::shared_ptr<const CycleComposition> composeWith(std::shared_ptr<const Calibration> calibration,
                                                               const CompositionSettings& settings,
                                                               const std::vector<cv::Mat>& frames,
                                                               cv::Mat& panorama);

    const Calibration& calibrationUsed() const { return *calibration; }
    const CompositionSettings& compositionSettings() const { return settings; }

    // The share of the cameras' resolution this cycle composes at (panorama_size.h).
    double composeScale() const { return calibration->compose_scale; }

  private:
    friend class CycleComposer;
    CycleComposition() = default;

    std::shared_ptr<const Calibration> calibration;
    CompositionSettings settings;
    std::unique_ptr<Blender> first;  // never used again after the first composition, only shared
};

// One compose worker's stage. Not for sharing between threads; any number of them may use one cycle.
class CycleComposer {
  public:
    // The panorama of `frames` (8-bit) with the cycle's calibration; a stage for a new cycle is built on the
    // first frame set of that cycle. Throws when the stage refuses or gives no panorama.
    cv::Mat compose(const std::shared_ptr<const CycleComposition>& cycle, const std::vector<cv::Mat>& frames);

  private:
    std::shared_ptr<const CycleComposition> cycle;
    std::unique_ptr<Blender> blender;
};

// Where a calibration puts each camera's frame in the panorama it composes (at its compose scale).
PanoramaLayout composedLayoutOf(const Calibration& calibration);

// Brings a panorama to the output size (aspect not kept), so the writer never drops it.
void normaliseSize(cv::Mat& panorama, int width, int height);
