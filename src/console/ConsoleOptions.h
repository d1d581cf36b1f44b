#pragma once

// How a program talks to a person beside the stage texts on standard output: chosen once at start from
// the command line (--quiet, --verbose, --progress) and read by whatever reports progress or warnings.
namespace console {

struct ConsoleOptions {
    bool quiet = false;     // no progress and no warnings of our own on standard error
    bool verbose = false;   // the libraries' own log output stays on
    bool progress = false;  // progress lines even when standard error is not a terminal
};

void setConsoleOptions(const ConsoleOptions& options);
const ConsoleOptions& consoleOptions();

// Whether a progress line should be shown: never when quiet, always when asked for, otherwise only on a
// terminal, so that logs get none of the kind.
bool progressWanted(const ConsoleOptions& options, bool standardErrorIsTerminal);

}  // namespace console
