// scenecast-sample: writes a synthetic sample scene (panorama, camera videos, ground truth).
#include <iostream>
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "common/stop_request.h"
#include "sample_command_line.h"
#include "sample_scene.h"
#include "sample_writer.h"

namespace {
// Wrong arguments need no constant here, as usageError supplies their status.
constexpr int kExitWriteFailed = 1;
}  // namespace

int main(int argc, char** argv) {
    // First, so that a signal at any later point is a stop, never the end of a half-written file.
    const StopRequest stopRequest;
    cli::CommandLine commandLine(
        "scenecast-sample",
        "Renders a deterministic synthetic scene: DIR/panorama.avi, DIR/camera1.avi..cameraN.avi and the\n"
        "ground truth DIR/truth.json.");
    // The options are declared on this object and filled during parsing, so it has to outlive the
    // parse call.
    sample::SampleOptionValues values;
    sample::declareSampleOptions(commandLine.app(), values);
    commandLine.app().footer(
        "Exit status: 0 written, 1 writing failed, 2 wrong arguments, 130/143 stopped by SIGINT/SIGTERM "
        "(every\n"
        "file ends at the same frame).");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    // Must follow parse: it builds the command from the values and from the parser's own record of
    // what was given.
    const sample::SampleCommand command = sample::sampleCommandFrom(commandLine.app(), values);
    if (!command.error.empty()) return commandLine.usageError(command.error);
    // The step above reports faults in the command, this one values out of range, such as 0
    // frames. Both are settled before a file is opened.
    const std::string problem = sample::checkSceneOptions(command.options);
    if (!problem.empty()) return commandLine.usageError(problem);
    // Set by the writer through a reference; the message for a stopped run depends on it.
    int framesWritten = 0;
    switch (
        sample::writeSampleFiles(command.options, command.outputDir, command.withPanorama, framesWritten)) {
        case sample::SampleOutcome::failed:
            return kExitWriteFailed;
        case sample::SampleOutcome::stopped:
            // The count tells the two outcomes apart: above 0 there are shortened files to use,
            // for example "12 of 30 frames"; at 0 there is no sample at all.
            std::cerr << "scenecast-sample: stopped by " << StopRequest::signalName() << "; "
                      << (framesWritten > 0 ? std::to_string(framesWritten) + " of " +
                                                  std::to_string(command.options.frames) +
                                                  " frames written to every file in " + command.outputDir
                                            : "no frame was written, so no file of the sample was made")
                      << std::endl;
            // Differs from the status for a failed write, so a caller can tell an interrupted run
            // from a broken one.
            return StopRequest::exitStatus();
        case sample::SampleOutcome::written:
            break;
    }
    std::cout << "Sample written to " << command.outputDir << std::endl;
    return 0;
}
