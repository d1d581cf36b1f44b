/*
 * Runs one tracker with its output going to a file and its console text captured, then gathers
 * everything into a TrackingRun.
 */
#include "tracking_run.h"

#include <gtest/gtest.h>

#include <fstream>

#include "test_clips.h"

TrackingRun runTracking(const std::string& video, const std::string& directory, bool withWindows,
                        const std::function<void(Tracking&)>& prepare) {
    const std::string outputPath = directory + "/tracking_output.txt";
    std::ofstream output(outputPath);
    Tracking tracking(video, &output, withWindows);
    prepare(tracking);
    TrackingRun run;
    // Capture starts after prepare, so only what track() prints is recorded.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    run.status = tracking.track();
    run.errors = testing::internal::GetCapturedStderr();
    run.console = testing::internal::GetCapturedStdout();
    // Checked before the close below, which is needed to flush the lines before they are read
    // back.
    run.streamStillOpen = output.is_open();
    output.close();
    run.lines = test_clips::readLines(outputPath);
    return run;
}
