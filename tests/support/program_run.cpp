/*
 * Starts a program with fork and execve, its standard output and error sent to two files in a
 * temporary directory. While the child runs, waitForOutput() polls those files; finish() reaps it
 * and turns its status, memory use and files into a ProgramRun. The child's pid is the shared
 * state: a value of zero or less means there is nothing left to signal or wait for.
 */
#include "program_run.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <sstream>
#include <thread>

#include "common/child_process.h"
#include "temp_directory.h"

namespace testsupport {
namespace {

std::string readFile(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// True once the child has ended; leaves it to be reaped by finish().
bool hasEnded(pid_t child) {
    // With WNOHANG, waitid also returns 0 while the child is still running; si_pid then stays 0,
    // which is what tells the two cases apart.
    siginfo_t info{};
    return waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOHANG | WNOWAIT) == 0 &&
           info.si_pid != 0;
}

}  // namespace

RunningProgram::RunningProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                               const std::vector<std::string>& extraEnvironment) {
    const std::string outFile = capture.file("out");
    const std::string errFile = capture.file("err");
    // All strings and pointer arrays are built before the fork, because allocating memory in the
    // child is not async-signal-safe.
    std::vector<std::string> arguments = argv;
    std::vector<std::string> environment = environmentWith(extraEnvironment);
    std::vector<char*> argPointers = pointersTo(arguments);
    std::vector<char*> envPointers = pointersTo(environment);

    child = fork();
    if (child == 0) {
        // Only async-signal-safe calls between fork and exec.
        const int out = open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        const int err = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        // The capture files are opened before chdir, so their paths do not depend on
        // workingDirectory; a relative argv[0] is looked up after it, and so does. A failure here
        // or in execve appears to the caller as exit code 127.
        if (out < 0 || err < 0 || chdir(workingDirectory.c_str()) != 0) _exit(127);
        dup2(out, STDOUT_FILENO);
        dup2(err, STDERR_FILENO);
        execve(argPointers[0], argPointers.data(), envPointers.data());
        _exit(127);
    }
}

RunningProgram::~RunningProgram() {
    if (child <= 0) return;
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
}

bool RunningProgram::waitForOutput(const std::string& text, double timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(timeoutSeconds);
    while (std::chrono::steady_clock::now() < deadline) {
        if (readFile(capture.file("out")).find(text) != std::string::npos) return true;
        if (readFile(capture.file("err")).find(text) != std::string::npos) return true;
        if (child <= 0 || hasEnded(child)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void RunningProgram::sendSignal(int signal) {
    if (child > 0) kill(child, signal);
}

ProgramRun RunningProgram::finish() {
    ProgramRun run;
    int status = 0;
    struct rusage usage {};
    // A second call, or one after a failed fork, returns the default run with exitCode -1.
    if (child <= 0 || wait4(child, &status, 0, &usage) != child) return run;
    // Once reaped, the pid may be given to another process, so it is forgotten before sendSignal()
    // or the destructor could hit that one.
    child = -1;
    run.peakMemoryKiB = usage.ru_maxrss;
    if (WIFEXITED(status)) run.exitCode = WEXITSTATUS(status);
    if (WIFSIGNALED(status)) run.killedBy = WTERMSIG(status);
    run.out = readFile(capture.file("out"));
    run.err = readFile(capture.file("err"));
    return run;
}

ProgramRun runProgram(const std::string& workingDirectory, const std::vector<std::string>& argv,
                      const std::vector<std::string>& extraEnvironment) {
    // The temporary lives until the end of this statement, so the output is in the result before
    // its capture directory is removed.
    return RunningProgram(workingDirectory, argv, extraEnvironment).finish();
}

}  // namespace testsupport
