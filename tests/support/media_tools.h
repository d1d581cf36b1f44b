#pragma once
// The FFmpeg command-line tools, run as programs (never through a shell), for tests that probe or prepare
// media files.
#include <string>
#include <vector>

#include "program_run.h"

namespace testsupport {

// The tool (for example "ffprobe") run in the working directory with its arguments; the tool is looked up on
// PATH. A tool that cannot be found gives exitCode -1.
ProgramRun runTool(const std::string& tool, const std::vector<std::string>& arguments);

// The lines of a run's standard output, without their line ends.
std::vector<std::string> outputLines(const ProgramRun& run);

}  // namespace testsupport
