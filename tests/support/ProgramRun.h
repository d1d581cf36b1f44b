#pragma once

#include <string>
#include <vector>

namespace testsupport {

struct ProgramRun {
    int exitCode = -1;  // -1 when the program did not exit normally
    std::string out;
    std::string err;
};

// Runs a program (argv[0], a path) in its own process in the given directory, capturing its standard output
// and error. Each run starts from the program's built-in state, as a user's run does. extraEnvironment
// entries ("NAME=value") are added to, or replace, this process's environment.
ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment = {});

}  // namespace testsupport
