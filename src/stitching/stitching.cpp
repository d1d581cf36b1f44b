/*
 * Starts the stitching stage from a command line or a list of videos and classifies how it ended.
 * Both stitch forms meet in the second, which refuses fewer than two videos before any settings
 * are read.
 */
#include "stitching/stitching.h"

#include <iostream>
#include <string>
#include <vector>

#include "stitching/run/stitching_run.h"
#include "stitching/run/stitching_settings.h"

namespace {

void printUsage() { std::cout << "Usage: \n.exe <video #1> ... <video #n>" << std::endl; }

}  // namespace

int stitch(int argc, char** argv) {
    const std::vector<std::string> videos =
        argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
    return stitch(videos, {}, StitchOptions());
}

RunResult stitchingRunResult(int result) {
    if (result == 0) return RunResult::finished;
    if (result == kStitchIncomplete) return RunResult::incomplete;
    // 130, for instance, means stopped by signal 2; 128 itself and negative results such as -1
    // fall through to failed.
    if (result > 128) return RunResult::stoppedBySignal;
    return RunResult::failed;
}

int stitch(const std::vector<std::string>& videos, const std::vector<SettingOverride>& overrides,
           const StitchOptions& options) {
    if (videos.empty()) {
        printUsage();
        return -1;
    }
    if (videos.size() == 1) {
        std::cout << "Need more than one video to stitch!" << std::endl;
        printUsage();
        return -1;
    }
    readSettings();
    // Overrides must follow readSettings, so that a key given twice ends with the later accepted
    // value.
    for (const SettingOverride& override : overrides) setValue(override.key, override.value);
    std::cout << std::endl;
    StitchingRun run(stitchingSettings, videos, options);
    return run.run();
}
