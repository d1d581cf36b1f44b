#pragma once

#include <string>
#include <vector>

#include "common/run_result.h"

// The stitching stage: argv[1] .. argv[argc - 1] are the input videos, recorded side by side, in
// panorama order. Reads "stitching.ini" and writes "stitchedVideo.mpeg" in the working directory.
// Returns 0 when the run completes, -1 on a usage error, an input or output that cannot be opened, or
// videos that cannot be stitched. argv[0] is not used.
int stitch(int argc, char** argv);

// How a run ended, from what stitch returns: 0 finished, the incomplete status, 128 + a signal's number
// stopped, anything else failed.
RunResult stitchingRunResult(int result);

// A setting given on the command line: applied after the settings file's lines, and reported like them.
struct SettingOverride {
    std::string key, value;
};

// As stitch on the videos alone (no argv[0]), with the overrides applied in order after the settings file,
// and the run's options for inputs given out of order (stitching_run.h).
struct StitchOptions;
int stitch(const std::vector<std::string>& videos, const std::vector<SettingOverride>& overrides,
           const StitchOptions& options);
