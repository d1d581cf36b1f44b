#pragma once

#include <string>
#include <vector>

// A short command run for what it prints (a scheduler's sbatch, squeue, scancel), without a shell: the
// arguments reach it exactly as given. It runs in a process group of its own, so a Ctrl-C reaches only
// us, and is killed when it takes longer than its time: a scheduler that does not answer never hangs the
// caller.
struct CommandOutput {
    int exitStatus = -1;  // -1 when it could not be started, was killed or timed out
    bool timedOut = false;
    std::string startError;  // why it could not be started
    std::string out;
    std::string err;

    bool succeeded() const { return exitStatus == 0; }
    // The first line of what it said on standard error (else on standard output), or why it did not run.
    std::string firstComplaint() const;
};

CommandOutput runForOutput(const std::vector<std::string>& argv, double timeoutSeconds);
