/*
 * Holds one process-wide copy of the options; notes() picks its stream from it at each call, so a
 * later change affects only streams fetched afterwards.
 */
#include "console/console_options.h"

#include <iostream>

#include "console/progress_line.h"

namespace console {
namespace {
ConsoleOptions processOptions;
}  // namespace

// Plain assignment without a lock, so call it before other threads read.
void setConsoleOptions(const ConsoleOptions& options) { processOptions = options; }

std::ostream& notes() {
    // A stream without a buffer fails every write quietly.
    static std::ostream nowhere(nullptr);
    if (processOptions.quiet) return nowhere;
    breakProgressLine(std::cerr);
    return std::cerr;
}

const ConsoleOptions& consoleOptions() { return processOptions; }

bool progressWanted(const ConsoleOptions& options, bool standardErrorIsTerminal) {
    if (options.quiet) return false;
    return options.progress || standardErrorIsTerminal;
}

}  // namespace console
