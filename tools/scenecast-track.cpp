// scenecast-track VIDEO [--show] [--output FILE]: runs the tracking stage over one video and writes the
// tracker lines to FILE ("tracking_output.txt" unless given). The lines are written aside and replace an
// existing FILE only when the run has a result, so a failed run leaves FILE as it was.
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "common/PendingFile.h"
#include "common/StopRequest.h"
#include "tracking/Tracking.h"

namespace {

constexpr const char* kDefaultOutput = "tracking_output.txt";

// Exit statuses; "cannot open" covers the video, the windows and the output file alike.
constexpr int kExitOk = 0;
constexpr int kExitCannotOpen = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStoppedByOperator = 3;
// The video ended before the frame count its container gives; the file holds the lines up to there.
constexpr int kExitShortened = 4;

struct Arguments {
    std::string video;
    std::string output = kDefaultOutput;
    bool show = false;
};

void printUsage() {
    std::cout << "usage: scenecast-track VIDEO [--show] [--output FILE]\n"
                 "  tracks movement in VIDEO and writes one line per frame to FILE (default "
              << kDefaultOutput
              << ")\n"
                 "  --show   open the operator windows (Escape stops the run)"
              << std::endl;
}

bool parseArguments(int argc, char** argv, Arguments& arguments) {
    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        if (argument == "--show") {
            arguments.show = true;
        } else if (argument == "--output" && i + 1 < argc) {
            arguments.output = argv[++i];
        } else if (!argument.empty() && argument[0] != '-' && arguments.video.empty()) {
            arguments.video = argument;
        } else {
            return false;
        }
    }
    return !arguments.video.empty() && !arguments.output.empty();
}

void reportWriteFailure(const std::string& output, int error) {
    std::cerr << "scenecast-track: cannot write the tracker output file " << output << ": "
              << (error != 0 ? std::strerror(error) : "write failed") << std::endl;
}

// Puts a finished, shortened or stopped run's lines under the output's name; every other run leaves the
// name as it was. Returns the program's exit status.
int settleOutput(int trackResult, const Tracking& tracking, std::ofstream& output, PendingFile& pending) {
    if (trackResult == Tracking::kFailed) return kExitCannotOpen;
    const int writeError = errno;
    if (trackResult == Tracking::kOutputFailed) {
        reportWriteFailure(pending.finalPath(), writeError);
        return kExitCannotOpen;
    }
    // Escape leaves the stream open.
    if (output.is_open()) output.close();
    if (output.fail()) {
        reportWriteFailure(pending.finalPath(), errno);
        return kExitCannotOpen;
    }
    std::string error;
    if (!pending.commit(error)) {
        std::cerr << "scenecast-track: " << error << std::endl;
        return kExitCannotOpen;
    }
    const int lines = tracking.cnt - 2;
    switch (trackResult) {
        case Tracking::kStoppedBySignal:
            std::cerr << "scenecast-track: stopped by " << stop_request::signalName() << "; " << lines
                      << " tracker lines written to " << pending.finalPath() << std::endl;
            return stop_request::exitStatus();
        case Tracking::kShortened:
            std::cerr << "scenecast-track: " << pending.finalPath() << " holds " << lines
                      << " tracker lines, for the frames that could be read" << std::endl;
            return kExitShortened;
        case Tracking::kStoppedByOperator:
            return kExitStoppedByOperator;
        default:
            return kExitOk;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        printUsage();
        return kExitUsage;
    }
    stop_request::install();
    PendingFile pending(arguments.output);
    std::ofstream output(pending.path(), std::ios::out | std::ios::trunc);
    if (!output.is_open()) {
        std::cout << "Cannot create the tracker output file " << arguments.output << ": "
                  << std::strerror(errno) << std::endl;
        return kExitCannotOpen;
    }
    Tracking tracking(arguments.video, &output, arguments.show);
    const int result = tracking.track();
    return settleOutput(result, tracking, output, pending);
}
