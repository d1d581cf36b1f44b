/*
 * Tells whether newly matched frames still fit the geometry in use, by measuring how far apart
 * their matched points fall under the running cameras and judging by the worst pair's median.
 */
#include "stitching/run/steady_geometry.h"

#include <algorithm>
#include <sstream>

#include "stitching/camera_layout.h"

GeometryComparison compareWithRunning(const Calibration& running, const CalibrationPass& fresh,
                                      double minConfidence) {
    GeometryComparison comparison;
    // Distances could not be compared across frame sizes or work scales, and the projection below
    // dereferences the warper creator.
    if (running.full_image_sizes != fresh.full_image_sizes || running.work_scale != fresh.work_scale ||
        !running.warper_creator) {
        comparison.reason = "the frames changed size";
        return comparison;
    }
    const PanoramaProjection projection(running.cameras, running.work_scale, running.warped_image_scale,
                                        *running.warper_creator);
    const std::vector<PairAgreement> agreements =
        matchedPointDistances(projection, fresh.features, fresh.pairwise_matches, minConfidence);
    comparison.pairs = static_cast<int>(agreements.size());
    for (const PairAgreement& pair : agreements)
        comparison.worst = std::max(comparison.worst, pair.medianDistance);
    // Without any pair the worst distance stays 0 and would pass as steady, so at least one is
    // required.
    comparison.same = comparison.pairs > 0 && comparison.worst <= kSteadyPixels;
    if (comparison.pairs == 0)
        comparison.reason = "no pair of frames matched to compare with";
    else if (!comparison.same) {
        std::ostringstream reason;
        // Three significant digits: 12.3456 is written as 12.3.
        reason.precision(3);
        reason << "matched points up to " << comparison.worst << " pixels off the running geometry";
        comparison.reason = reason.str();
    }
    return comparison;
}
