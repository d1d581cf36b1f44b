/*
 * Drives the panning window through the video one frame at a time. fitWindow sets its size limits
 * and starting width, stepWindow starts the pan listed for a frame and advances the window, and
 * replayWindow runs both for a number of frames to collect the regions. All three change run.cf,
 * so a replay leaves the window where its last frame put it.
 */
#include "panning/window_steps.h"

#include <iostream>
#include <map>
#include <optional>
#include <sstream>

#include "panning/pan_entry.h"

namespace {

std::optional<int> valueAt(const std::map<int, int>& map, int frame) {
    const auto found = map.find(frame);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// Standard output swallowed for the holder's lifetime.
class QuietStandardOutput {
  public:
    // swallowed_ has to be declared before kept_: members are built in that order, and this takes
    // its buffer.
    QuietStandardOutput() : kept_(std::cout.rdbuf(swallowed_.rdbuf())) {}
    ~QuietStandardOutput() { std::cout.rdbuf(kept_); }
    QuietStandardOutput(const QuietStandardOutput&) = delete;
    QuietStandardOutput& operator=(const QuietStandardOutput&) = delete;

  private:
    std::ostringstream swallowed_;
    std::streambuf* kept_;
};

}  // namespace

WindowFit fitWindow(PanRun& run) {
    const cv::Size output = run.outputSize();
    ClippedFrame& window = run.cf;
    window.setOutputSize(output.width, output.height);
    window.setUpscaleAllowed(run.upscale);
    window.setWidth(output.width);
    WindowFit fit;
    fit.widest = window.getMaximumWidth(run.inputSize().width, run.inputSize().height);
    fit.narrowest = window.getMinimumWidth();
    fit.fits = fit.widest >= fit.narrowest;
    // With an output 800 wide, a widest of 640 and a narrowest of 600, the window starts at 640.
    if (fit.fits && fit.widest < output.width) window.setWidth(fit.widest);
    return fit;
}

void stepWindow(PanRun& run, int frameNumber) {
    const auto pan = run.tables.panningTimeMap.find(frameNumber);
    if (pan != run.tables.panningTimeMap.end()) {
        // at() throws for a missing frame; applyPanPoints fills the time and location maps
        // together.
        const PanEntry entry{frameNumber, pan->second, run.tables.panningLocationMap.at(frameNumber),
                             valueAt(run.tables.panningLocationYMap, frameNumber),
                             valueAt(run.tables.panningWidthMap, frameNumber)};
        startPan(run.cf, entry, run.inputSize(), static_cast<int>(run.initialY));
    }
    // Also runs on the frame that starts a pan, after startPan.
    run.cf.update();
}

std::vector<cv::Rect> replayWindow(PanRun& run, int frames) {
    const cv::Size output = run.outputSize();
    if (output.width <= 0 || output.height <= 0 || !fitWindow(run).fits) return {};
    run.cf.setFps(static_cast<int>(run.fps));
    const QuietStandardOutput quiet;
    std::vector<cv::Rect> regions;
    for (int frame = 1; frame <= frames; ++frame) {
        stepWindow(run, frame);
        regions.push_back(run.cf.getRegion(run.inputSize().width, run.inputSize().height));
    }
    return regions;
}
