#pragma once

// How a program talks to a person beside the stage texts on standard output: chosen once at start from
// the command line (--quiet, --verbose, --progress) and read by whatever reports progress or warnings.
#include <iosfwd>

namespace console {

struct ConsoleOptions {
    bool quiet = false;     // no progress and no warnings of our own on standard error
    bool verbose = false;   // the libraries' own log output stays on
    bool progress = false;  // progress lines even when standard error is not a terminal
};

void setConsoleOptions(const ConsoleOptions& options);
const ConsoleOptions& consoleOptions();

// Where our own notes and warnings go (what a run found and did, and what it put up with): standard error,
// or nowhere when quiet. Errors, which end a run or change its result, go to standard error always.
std::ostream& notes();

// Whether a progress line should be shown: never when quiet, always when asked for, otherwise only on a
// terminal, so that logs get none of the kind.
bool progressWanted(const ConsoleOptions& options, bool standardErrorIsTerminal);

}  // namespace console
