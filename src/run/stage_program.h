#pragma once

#include <string>
#include <vector>

// One companion program run as a child process, without a shell: the arguments reach it exactly as
// given, whatever characters the file names hold.
struct StageCommand {
    std::vector<std::string> argv;         // argv[0] is the program's path
    std::string workingDirectory;          // the child's, ours stays as it is
    std::string outputLog;                 // the child's standard output goes here (replaced)
    std::vector<std::string> environment;  // "NAME=value" entries added to, or replacing, ours
};

struct StageResult {
    int exitStatus = -1;  // -1 when it could not be started or did not exit normally
    int signal = 0;       // the signal that ended it, if one did
    int passedOn = 0;     // the first signal of ours passed on to it, if one was
    std::string startError;
    // The last lines it wrote on standard error (progress lines left out), oldest first.
    std::vector<std::string> lastErrorLines;
};

// Starts the program with standard input from /dev/null, in a process group of its own, and waits for it
// to end. Its standard error reaches ours as it writes it (on a terminal through a terminal of its own, so
// that it shows its progress as it would alone), and its last lines are kept for the caller. Every SIGINT
// or SIGTERM this process receives meanwhile (see SignalRelay) is passed on to it; its own group keeps a
// Ctrl-C from reaching it twice.
StageResult runStageProgram(const StageCommand& command);
