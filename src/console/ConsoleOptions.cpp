/*
 * Holds one process-wide set of options, replaced whole by the setter and read by reference; quiet
 * outranks a request for progress.
 */
#include "console/ConsoleOptions.h"

namespace console {
namespace {
ConsoleOptions processOptions;
}  // namespace

void setConsoleOptions(const ConsoleOptions& options) { processOptions = options; }

const ConsoleOptions& consoleOptions() { return processOptions; }

bool progressWanted(const ConsoleOptions& options, bool standardErrorIsTerminal) {
    if (options.quiet) return false;
    return options.progress || standardErrorIsTerminal;
}

}  // namespace console
