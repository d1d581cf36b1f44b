/*
 * Settles the frame rate of a video: a plausible reported rate is taken as it is, otherwise the
 * file is opened afresh and its first frames are timed, and failing that the fallback is returned.
 * The timing takes the median spacing between successive frames and accepts it only when enough
 * spacings lie close to it. A timed rate of 0 means none was found.
 */
#include "panning/InputFrameRate.h"

#include <algorithm>
#include <cmath>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <vector>

namespace {
// Enough spacings for a stable median, few enough to cost a fraction of a second on a large panorama.
const int kFramesTimed = 24;
const int kFewestSpacings = 2;
// Spacings this close to the median count as even; a stream whose spacings scatter more tells no rate.
const double kEvenSpacing = 0.05;
const double kLeastShareEven = 0.75;

std::string rateText(double fps) {
    std::ostringstream text;
    text << fps;
    return text.str();
}
}  // namespace

// NaN fails both comparisons, so it counts as implausible.
bool isPlausibleFrameRate(double fps) { return fps >= kLowestFrameRate && fps < kImplausibleFrameRate; }

double frameRateFromTimestamps(const std::string& videoFile, int frames) {
    cv::VideoCapture probe(videoFile);
    if (!probe.isOpened()) return 0;
    std::vector<double> times;
    for (int i = 0; i < frames && probe.grab(); ++i) times.push_back(probe.get(cv::CAP_PROP_POS_MSEC));
    std::vector<double> spacings;
    for (std::size_t i = 1; i < times.size(); ++i) spacings.push_back(times[i] - times[i - 1]);
    if (static_cast<int>(spacings.size()) < kFewestSpacings) return 0;
    std::vector<double> sorted = spacings;
    // Reorders a copy only as far as the median needs; with an even count this is the upper of the
    // two middle spacings.
    std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
    const double median = sorted[sorted.size() / 2];
    // Written as a negation so that a NaN median is turned away along with zero and negative ones.
    if (!(median > 0) || !std::isfinite(median)) return 0;
    const auto even = std::count_if(spacings.begin(), spacings.end(), [&](double spacing) {
        return std::abs(spacing - median) <= kEvenSpacing * median;
    });
    // For example, 24 frames give 23 spacings, and 0.75 * 23 = 17.25, so at least 18 must be even.
    if (even < kLeastShareEven * spacings.size()) return 0;
    // Positions are in milliseconds: a median of 40 gives 25 fps.
    return 1000.0 / median;
}

FrameRateChoice chooseFrameRate(const std::string& videoFile, double reported, double fallback) {
    if (isPlausibleFrameRate(reported)) return {reported, ""};
    const std::string claim = "the input video \"" + videoFile + "\" reports " + rateText(reported) + " fps";
    const double timed = frameRateFromTimestamps(videoFile, kFramesTimed);
    if (isPlausibleFrameRate(timed)) {
        return {timed, claim + "; its frame timestamps show " + rateText(timed) + " fps, which is used."};
    }
    return {fallback, claim + " and its frame timestamps show no rate from " + rateText(kLowestFrameRate) +
                          " to below " + rateText(kImplausibleFrameRate) + "; using " + rateText(fallback) +
                          " fps."};
}
