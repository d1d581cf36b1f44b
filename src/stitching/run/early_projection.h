#pragma once
// The first panorama's compositing stage, started before its calibration is finished. Projecting the
// full-resolution frames (bounding each warped frame, building its maps) needs the refined cameras alone and
// is most of what a first composition costs; done on threads of its own while the calibration warps its work
// images and finds the seams, it is ready when they are, and the first composition only cuts the projections
// by the seams. It starts once the layout is judged plausible, as judging bounds the same frames.
#include <future>
#include <memory>
#include <vector>

#include "stitching/calibration.h"
#include "stitching/calibration_pass.h"
#include "stitching/composition/blender.h"
#include "stitching/composition/composition_settings.h"
#include "stitching/stitching_settings.h"

class EarlyProjection {
  public:
    // Waits for every stage still being built.
    ~EarlyProjection();

    // Starts a stage for the cameras `estimated` holds, as calibrated with `attempt`'s settings, composing at
    // compose_scale. Nothing starts for settings no stage could compose with.
    void start(const CalibrationPass& estimated, const StitchingSettings& attempt, double compose_scale);

    // The stage started for the cameras of `calibration`, the finished calibration, now composing with its
    // seams; null when none was started for exactly these cameras or building it failed (the caller then
    // builds one the usual way, which meets the same failure where it always did).
    std::unique_ptr<Blender> takeFor(const Calibration& calibration);

  private:
    struct Started {
        Calibration cameras;  // the calibration before its seams
        std::future<std::unique_ptr<Blender>> stage;
    };
    std::vector<Started> started;
};
