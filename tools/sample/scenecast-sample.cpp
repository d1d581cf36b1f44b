// scenecast-sample: writes a synthetic sample scene (panorama, camera videos, ground truth).
#include <iostream>
#include <string>
#include <vector>

#include "SampleCommandLine.h"
#include "SampleScene.h"
#include "SampleWriter.h"
#include "common/StopRequest.h"

namespace {
constexpr int kExitWriteFailed = 1;
constexpr int kExitBadArguments = 2;
}  // namespace

int main(int argc, char** argv) {
    // The range starts at argv + 1 to leave out the program's own name.
    const sample::SampleCommand command =
        sample::parseSampleCommand(std::vector<std::string>(argv + 1, argv + argc));
    // Help is tested before the error, so a command that carries both prints the usage and ends
    // with 0.
    if (command.help) {
        std::cout << sample::sampleUsage();
        return 0;
    }
    if (!command.error.empty()) {
        std::cerr << "scenecast-sample: " << command.error << std::endl;
        return kExitBadArguments;
    }
    // The parser's error covers the command line itself; this second check covers the values'
    // ranges. Both end with status 2 before writing starts.
    const std::string problem = sample::checkSceneOptions(command.options);
    if (!problem.empty()) {
        std::cerr << "scenecast-sample: " << problem << std::endl;
        return kExitBadArguments;
    }
    // A named object, so it lives until main returns; an unnamed one would be gone before the
    // first frame.
    const StopRequest stopRequest;
    // Filled in through a reference, and read below for the message about a stopped run, such as
    // "12 of 30 frames".
    int framesWritten = 0;
    switch (
        sample::writeSampleFiles(command.options, command.outputDir, command.withPanorama, framesWritten)) {
        case sample::SampleOutcome::failed:
            return kExitWriteFailed;
        case sample::SampleOutcome::stopped:
            std::cerr << "scenecast-sample: stopped by " << StopRequest::signalName() << "; "
                      << (framesWritten > 0 ? std::to_string(framesWritten) + " of " +
                                                  std::to_string(command.options.frames) +
                                                  " frames written to every file in " + command.outputDir
                                            : "no frame was written, so no file of the sample was made")
                      << std::endl;
            // A stopped run does not return 0, so a script can tell a shortened sample from a full
            // one.
            return StopRequest::exitStatus();
        case sample::SampleOutcome::written:
            break;
    }
    std::cout << "Sample written to " << command.outputDir << std::endl;
    return 0;
}
