/*
 * Runs a program as a child process, waits for it to end and returns its exit code with what it
 * wrote to standard output and standard error. Both streams go to files in a temporary directory,
 * so the child never waits for a reader as it could with pipes. Argument and environment arrays
 * are built before the fork, because the child may not allocate memory safely.
 */
#include "ProgramRun.h"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>

#include "TempDirectory.h"

extern char** environ;

namespace testsupport {
namespace {

std::string readFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// The result points into the given strings, which must outlive it unchanged. execve needs the
// closing null.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> result;
    for (std::string& s : strings) result.push_back(s.data());
    result.push_back(nullptr);
    return result;
}

std::vector<std::string> environmentWith(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        const std::string text = *entry;
        bool replaced = false;
        for (const std::string& e : extra) {
            // Comparing up to and including the '=' keeps an extra "PATH=x" from replacing
            // "PATHEXT=y".
            if (text.compare(0, e.find('=') + 1, e, 0, e.find('=') + 1) == 0) replaced = true;
        }
        if (!replaced) result.push_back(text);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

}  // namespace

ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment) {
    TempDirectory capture;
    const std::string outFile = capture.file("out");
    const std::string errFile = capture.file("err");
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environmentWith(extraEnvironment);
    std::vector<char*> argPointers = pointers(arguments);
    std::vector<char*> envPointers = pointers(environment);

    const pid_t child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out < 0 || err < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        // execve does no PATH search, and a relative program path is resolved from
        // workingDirectory, since chdir came first.
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
    ProgramRun run;
    int status = 0;
    if (child < 0 || waitpid(child, &status, 0) != child) return run;
    // A child killed by a signal leaves exitCode at its initial value, but its output is still
    // read.
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    run.out = readFile(outFile);
    run.err = readFile(errFile);
    return run;
}

}  // namespace testsupport
