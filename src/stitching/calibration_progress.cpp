/*
 * Counts finished calibration stages on the most recently constructed progress line; with none
 * alive a report does nothing, so stages report unconditionally.
 */
#include "stitching/calibration_progress.h"

namespace {
// Touched by the run's thread alone.
CalibrationProgress* current = nullptr;
}  // namespace

CalibrationProgress::CalibrationProgress() : line_("Calibrating", kSteps) {
    line_.setUnit("steps");
    line_.showNow();
    current = this;
}

CalibrationProgress::~CalibrationProgress() {
    if (current == this) current = nullptr;
}

void CalibrationProgress::stepDone() {
    if (current == nullptr) return;
    ++current->done_;
    // The seventh step raises a total of 6 to 12.
    if (current->done_ > current->line_.total()) current->line_.setTotal(current->line_.total() + kSteps);
    current->line_.update(current->done_);
}
