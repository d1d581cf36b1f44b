#include "console/ConsoleOptions.h"

#include <iostream>

namespace console {
namespace {
ConsoleOptions processOptions;
}  // namespace

void setConsoleOptions(const ConsoleOptions& options) { processOptions = options; }

std::ostream& notes() {
    // A stream without a buffer fails every write quietly.
    static std::ostream nowhere(nullptr);
    return processOptions.quiet ? nowhere : std::cerr;
}

const ConsoleOptions& consoleOptions() { return processOptions; }

bool progressWanted(const ConsoleOptions& options, bool standardErrorIsTerminal) {
    if (options.quiet) return false;
    return options.progress || standardErrorIsTerminal;
}

}  // namespace console
