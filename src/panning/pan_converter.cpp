/*
 * Runs the converter script as a child process and reduces the way it ended to a ConverterResult.
 * runPanConverter prepares the environment and a time limit, spawns the child, then polls it, so
 * that one loop can notice its end, a stop request and the deadline. A stop or a timeout first
 * sends a signal the child can handle and sets a kill time, and SIGKILL follows once that passes.
 * newPanRunId makes the id that callers put into the inputs.
 */
#include "panning/pan_converter.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <thread>
#include <vector>

#include "common/child_process.h"
#include "common/stop_request.h"
#include "console/console_options.h"

namespace {
const char* const kConverterInterpreter = "python";

// This process's environment with the converter's own variables replaced.
std::vector<std::string> converterEnvironment(const ConverterInputs& inputs) {
    std::ostringstream fps;
    // Seventeen significant digits carry a double through text unchanged; the stream's default of
    // six would cut 29.97002997 to 29.97.
    fps << std::setprecision(17) << inputs.fps;
    return environmentWith({
        "SCENECAST_FPS=" + fps.str(),
        "SCENECAST_PANORAMA_SIZE=" + std::to_string(inputs.panoramaWidth) + "x" +
            std::to_string(inputs.panoramaHeight),
        "SCENECAST_PAN_RUN_ID=" + inputs.runId,
        "SCENECAST_OUTPUT_SIZE=" + std::to_string(inputs.outputWidth) + "x" +
            std::to_string(inputs.outputHeight),
        "SCENECAST_UPSCALE=" + std::string(inputs.upscale ? "1" : "0"),
        "SCENECAST_QUIET=" + std::string(console::consoleOptions().quiet ? "1" : "0"),
    });
}

// The converter's time: a minute to start and read, and a millisecond per tracker line, some twenty times
// what its planning takes. A converter that hangs must not hang the stage.
constexpr double kBaseSeconds = 60;
// A tracker of 30,000 lines gets 60 + 30 = 90 seconds.
constexpr double kSecondsPerLine = 0.001;
const char* const kTimeLimitVariable = "SCENECAST_CONVERTER_SECONDS";
// How long a converter that was asked to stop may take to do so before it is killed.
constexpr std::chrono::seconds kStopGrace{3};
constexpr std::chrono::milliseconds kPollInterval{20};

long lineCount(const std::string& fileName) {
    std::ifstream in(fileName, std::ios::binary);
    char buffer[1 << 16];
    long lines = 0;
    // A short last block makes read() fail, so gcount() decides whether there are still bytes to
    // count. A file that cannot be opened counts as 0 lines.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        for (std::streamsize i = 0; i < in.gcount(); ++i) lines += buffer[i] == '\n' ? 1 : 0;
    }
    return lines;
}

double timeLimitSeconds(const std::string& trackerFileName) {
    if (const char* given = std::getenv(kTimeLimitVariable)) {
        char* end = nullptr;
        const double seconds = std::strtod(given, &end);
        // The whole text must be a number: "90s" is refused because end stops at the s. The
        // comparisons also turn away NaN and infinity.
        if (end != given && *end == '\0' && seconds > 0 && seconds < 1e9) return seconds;
        std::cerr << "WARNING: " << kTimeLimitVariable << "=\"" << given
                  << "\" is not a number of seconds; the converter gets its own limit" << std::endl;
    }
    return kBaseSeconds + kSecondsPerLine * static_cast<double>(lineCount(trackerFileName));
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
    std::string interpreter = kConverterInterpreter;
    std::string scriptPath = script;
    std::string argument = trackerFileName;
    char* argv[] = {interpreter.data(), scriptPath.data(), argument.data(), nullptr};
    std::vector<std::string> environment = converterEnvironment(inputs);
    std::vector<char*> envp = pointersTo(environment);
    const OwnGroupSpawnAttributes attributes;

    // Worked out before the spawn, so that counting the tracker's lines takes nothing from the
    // child's time.
    const double limit = timeLimitSeconds(trackerFileName);
    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, interpreter.c_str(), nullptr, attributes.get(), argv, envp.data());
    // posix_spawnp returns the error number itself instead of setting errno.
    if (spawned != 0) {
        return {false, "could not be started (" + interpreter + ": " + std::strerror(spawned) + ")"};
    }
    const auto start = std::chrono::steady_clock::now();
    const auto deadline = start + std::chrono::duration<double>(limit);
    std::chrono::steady_clock::time_point killAt = std::chrono::steady_clock::time_point::max();
    bool passedOn = false;
    bool timedOut = false;
    int status = 0;
    while (true) {
        const pid_t waited = waitpid(child, &status, WNOHANG);
        if (waited == child) break;
        if (waited < 0 && errno != EINTR)
            return {false, std::string("could not be waited for (") + std::strerror(errno) + ")"};
        const auto now = std::chrono::steady_clock::now();
        if (StopRequest::requested() && !passedOn) {
            passedOn = true;
            kill(child, StopRequest::signal());
            // min keeps the earlier kill time when a stop and a timeout meet: a stop at 89 s with
            // a 90 s limit sets 92 s, and the timeout's 93 s does not push it back.
            killAt = std::min(killAt, now + kStopGrace);
        }
        if (now >= deadline && !timedOut) {
            timedOut = true;
            kill(child, SIGTERM);
            killAt = std::min(killAt, now + kStopGrace);
        }
        // Sent again at each poll until waitpid reaps the child; until then its pid cannot pass to
        // another process.
        if (now >= killAt) kill(child, SIGKILL);
        std::this_thread::sleep_for(kPollInterval);
    }
    // These flags outrank the exit status: a converter that catches the signal and exits with 0
    // was still cut short, so it does not count as a success.
    if (passedOn) return {false, "was stopped by " + std::string(StopRequest::signalName()), true};
    if (timedOut) {
        std::ostringstream text;
        text << "took longer than its " << static_cast<long>(std::ceil(limit)) << " s (set "
             << kTimeLimitVariable << " for another limit) and was stopped";
        return {false, text.str()};
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {true, ""};
    return {false, describeStatus(status)};
}

std::string newPanRunId() {
    const auto now = std::chrono::system_clock::now().time_since_epoch();
    return std::to_string(getpid()) + "-" +
           std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count());
}
