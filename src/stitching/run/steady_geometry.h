#pragma once
// Whether a recalibration found the geometry the run already composes with. A fresh calibration of a rig
// that did not move differs from the running one by noise: the panorama would shift by a pixel and its seams
// and gains change at every cycle, a visible jump where nothing moved. The fresh pass's own matches say what
// the new frames need: if the running cameras lay every pair's matched points onto each other within
// kSteadyPixels, the running geometry serves them as well, and is kept with its seams and gains.
#include <string>

#include "stitching/calibration.h"
#include "stitching/calibration_pass.h"

constexpr double kSteadyPixels = 1.0;  // median distance of a pair's matched points, full-resolution pixels

struct GeometryComparison {
    bool same = false;
    int pairs = 0;       // pairs of the fresh pass the comparison rests on
    double worst = 0;    // the largest of their median distances under the running cameras
    std::string reason;  // for a geometry that differs: what differs
};

// The fresh pass's matches (at least minConfidence, as in camera_layout.h) laid out by the running cameras.
GeometryComparison compareWithRunning(const Calibration& running, const CalibrationPass& fresh,
                                      double minConfidence);
