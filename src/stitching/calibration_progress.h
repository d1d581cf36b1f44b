#pragma once

#include <memory>

#include "console/progress_line.h"

// The progress line of the first calibration, which runs before any panorama is written and can take many
// seconds: "Calibrating: 2 / 6 steps, ...", shown at once. The calibration pass reports each stage it ends
// to the one that is current; at most one is, on the run's thread. Later calibrations (at cycle boundaries,
// while the stitching line shows) have none, so the two lines never share the terminal.
class CalibrationProgress {
  public:
    // The stages a pass reports: features, matching, initial cameras, refinement, warping, seams.
    static constexpr long kSteps = 6;

    CalibrationProgress();
    ~CalibrationProgress();
    CalibrationProgress(const CalibrationProgress&) = delete;
    CalibrationProgress& operator=(const CalibrationProgress&) = delete;

    // A stage of the current calibration has ended; nothing when there is none. A calibration tried again
    // (another feature type, other links) counts its stages on top.
    static void stepDone();

  private:
    console::ProgressLine line_;
    long done_ = 0;
};
