/*
 * Runs the converter script as a child process and waits for it to end. The script gets the
 * tracker file as its one argument and the remaining inputs through environment variables built
 * from this process's own. Failure to start, failure to wait and a bad ending each come back as a
 * result with a readable reason, not as an exception.
 */
#include "panning/PanConverter.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <vector>

extern char** environ;

namespace {
// A bare name, which posix_spawnp looks up in PATH.
const char* const kConverterInterpreter = "python";
// The order matters: converterEnvironment picks the entries by index. The trailing "=" keeps the
// prefix test from matching a longer variable name.
const char* const kSetVariables[] = {"SCENECAST_FPS=", "SCENECAST_PANORAMA_SIZE=", "SCENECAST_PAN_RUN_ID=",
                                     "SCENECAST_OUTPUT_SIZE=", "SCENECAST_UPSCALE="};

// This process's environment with the converter's own variables replaced.
std::vector<std::string> converterEnvironment(const ConverterInputs& inputs) {
    std::vector<std::string> entries;
    for (char** entry = environ; *entry != nullptr; ++entry) {
        bool replaced = false;
        for (const char* variable : kSetVariables) {
            // Inherited entries of these names are dropped, since a duplicate would leave it open
            // which value the child sees.
            replaced = replaced || std::strncmp(*entry, variable, std::strlen(variable)) == 0;
        }
        if (!replaced) entries.emplace_back(*entry);
    }
    std::ostringstream fps;
    // 17 significant digits let a double be read back exactly, so a rate such as 30000/1001 keeps
    // its value.
    fps << std::setprecision(17) << inputs.fps;
    entries.push_back(kSetVariables[0] + fps.str());
    entries.push_back(kSetVariables[1] + std::to_string(inputs.panoramaWidth) + "x" +
                      std::to_string(inputs.panoramaHeight));
    entries.push_back(kSetVariables[2] + inputs.runId);
    entries.push_back(kSetVariables[3] + std::to_string(inputs.outputWidth) + "x" +
                      std::to_string(inputs.outputHeight));
    entries.push_back(kSetVariables[4] + std::string(inputs.upscale ? "1" : "0"));
    return entries;
}

std::string describeStatus(int status) {
    if (WIFEXITED(status)) return "exited with status " + std::to_string(WEXITSTATUS(status));
    if (WIFSIGNALED(status)) return "was ended by signal " + std::to_string(WTERMSIG(status));
    return "ended abnormally";
}
}  // namespace

ConverterResult runPanConverter(const std::string& script, const std::string& trackerFileName,
                                const ConverterInputs& inputs) {
    // The child shares our standard output; flush so our earlier lines come before its lines.
    std::cout.flush();
    // argv needs writable char pointers, so these copies, like the environment strings below, must
    // outlive the spawn call.
    std::string interpreter = kConverterInterpreter;
    std::string scriptPath = script;
    std::string argument = trackerFileName;
    char* argv[] = {interpreter.data(), scriptPath.data(), argument.data(), nullptr};
    std::vector<std::string> environment = converterEnvironment(inputs);
    std::vector<char*> envp;
    // Pointers are taken only once the vector is complete; adding entries later could move the
    // strings.
    for (std::string& entry : environment) envp.push_back(entry.data());
    envp.push_back(nullptr);

    pid_t child = 0;
    const int spawned = posix_spawnp(&child, interpreter.c_str(), nullptr, nullptr, argv, envp.data());
    // The error number is the return value here, not errno.
    if (spawned != 0) {
        return {false, "could not be started (" + interpreter + ": " + std::strerror(spawned) + ")"};
    }
    int status = 0;
    // A signal handled here can interrupt the wait; trying again keeps the child from being left
    // unreaped.
    while (waitpid(child, &status, 0) < 0) {
        if (errno != EINTR)
            return {false, std::string("could not be waited for (") + std::strerror(errno) + ")"};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
    return {false, describeStatus(status)};
}

std::string newPanRunId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}
