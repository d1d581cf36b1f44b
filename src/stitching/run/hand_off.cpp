#include "stitching/run/hand_off.h"

#include <climits>
#include <cmath>

namespace {

// Frame counts and rates as a container reports them, truncated toward zero. A broken file may report NaN
// or a huge value, which a plain conversion would turn into undefined behaviour.
int truncatedToInt(double value) {
    // Tested first because NaN fails both comparisons below and would reach the cast.
    if (std::isnan(value)) return 0;
    if (value >= INT_MAX) return INT_MAX;
    if (value <= INT_MIN) return INT_MIN;
    return static_cast<int>(value);
}

// Seconds of video at the exact rate, rounded: 3 s at 29.97 fps are 90 frame sets, not the 87 of a rate cut
// to
// 29. A rate too slow for a whole frame in the seconds asked (a time-lapse) still gives one.
int framesForSeconds(double framesPerSecond, int seconds) {
    if (!(framesPerSecond > 0) || seconds == 0) return 0;
    const double frames = std::round(framesPerSecond * seconds);
    if (frames >= INT_MAX) return INT_MAX;
    if (frames <= INT_MIN) return INT_MIN;
    if (seconds > 0 && frames < 1) return 1;
    return static_cast<int>(frames);
}

}  // namespace

int minimumFrames(const std::vector<double>& frameCounts) {
    int minimum_frames = truncatedToInt(frameCounts.front());
    // A NaN here compares false and is passed over, while a NaN in first place counts as 0. The
    // list must not be empty.
    for (size_t i = 1; i < frameCounts.size(); ++i)
        if (frameCounts[i] < minimum_frames) minimum_frames = truncatedToInt(frameCounts[i]);
    return minimum_frames;
}

FrameBudget frameBudget(int minimum_frames, double firstInputFps, int lengthToStitch, int redoStitching) {
    return {lengthToStitch != 0 ? framesForSeconds(firstInputFps, lengthToStitch) : minimum_frames,
            redoStitching != 0 ? framesForSeconds(firstInputFps, redoStitching) : minimum_frames};
}

int framesToHandOff(int redoFrames, int frameNumber, int noOfFrames) {
    long long frames = static_cast<long long>(redoFrames) - 1;
    // With 250 per cycle, frame 900 and 1000 in all, 249 would overrun the budget, so 100 are
    // handed off.
    if (frames + frameNumber >= noOfFrames) frames = static_cast<long long>(noOfFrames) - frameNumber;
    return frames < 0 ? 0 : static_cast<int>(frames);
}

HandOff planHandOff(int framesToStitch, int activeWorkers) {
    if (framesToStitch <= kMaxBatch) return {activeWorkers == kMaxWorkers, 1, framesToStitch};
    if (framesToStitch <= kMaxWorkers * kMaxBatch) {
        int fullBatches = framesToStitch / kMaxBatch;
        return {activeWorkers + fullBatches > kMaxWorkers, fullBatches, kMaxBatch};
    }
    return {activeWorkers > 0, kMaxWorkers, kMaxBatch};
}
