// scenecast-track VIDEO [--show] [--output FILE]: runs the tracking stage over one video and writes the
// tracker lines to FILE ("tracking_output.txt" unless given; an existing file is replaced).
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

#include "tracking/Tracking.h"

namespace {

constexpr const char* kDefaultOutput = "tracking_output.txt";

// Exit statuses; "cannot open" covers the video, the windows and the output file alike.
constexpr int kExitOk = 0;
constexpr int kExitCannotOpen = 1;
constexpr int kExitUsage = 2;
constexpr int kExitStoppedByOperator = 3;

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

int exitStatusFor(int trackResult) {
    switch (trackResult) {
        case Tracking::kFinished:
            return kExitOk;
        case Tracking::kStoppedByOperator:
            return kExitStoppedByOperator;
        default:
            return kExitCannotOpen;
    }
}

}  // namespace

int main(int argc, char** argv) {
    Arguments arguments;
    if (!parseArguments(argc, argv, arguments)) {
        printUsage();
        return kExitUsage;
    }
    std::ofstream output(arguments.output, std::ios::out | std::ios::trunc);
    if (!output.is_open()) {
        std::cout << "Cannot create the tracker output file " << arguments.output << ": "
                  << std::strerror(errno) << std::endl;
        return kExitCannotOpen;
    }
    Tracking tracking(arguments.video, &output, arguments.show);
    return exitStatusFor(tracking.track());
}
