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
    std::string startError;
};

// Starts the program with standard input from /dev/null and standard error shared with ours (its
// warnings, errors and progress reach the user as they happen), and waits for it to end.
StageResult runStageProgram(const StageCommand& command);
