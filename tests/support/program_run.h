#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "temp_directory.h"

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;       // -1 when the program did not exit normally
    int killedBy = 0;        // the signal that ended it, when one did
    long peakMemoryKiB = 0;  // its largest resident set
    std::string out;
    std::string err;
};

// Runs a program (argv[0], a path) in its own process in the given directory, capturing its standard output
// and error. Each run starts from the program's built-in state, as a user's run does. extraEnvironment
// entries "NAME=value" are added to, or replace, this process's environment; a bare "NAME" removes it.
ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment = {});

// A program started as runProgram starts it, for a test that acts on it while it runs (sends it a signal).
// Killed and reaped at the end of the scope if the test did not wait for it.
class RunningProgram {
  public:
    RunningProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                   const std::vector<std::string>& extraEnvironment = {});
    ~RunningProgram();
    RunningProgram(const RunningProgram&) = delete;
    RunningProgram& operator=(const RunningProgram&) = delete;

    // Waits until the program's standard output or error holds text; false when it ends first or the
    // time runs out.
    bool waitForOutput(const std::string& text, double timeoutSeconds);
    void sendSignal(int signal);
    // Waits for the program to end.
    ProgramRun finish();

  private:
    TempDirectory capture;
    pid_t child = -1;
};

}  // namespace testsupport
