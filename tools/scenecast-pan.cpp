// scenecast-pan INPUT OUTPUT [TRACKER] [--size WxH] [--upscale]: the panning stage on the given files.
#include <string>

#include "cli/command_line.h"
#include "cli/frame_size.h"
#include "common/file_names.h"
#include "common/stop_request.h"
#include "panning/writeClippedVideo.h"

namespace {
const char* const kDefaultTrackerFile = file_names::kTrackerFile;
}  // namespace

int main(int argc, char** argv) {
    // First, so that a signal at any later point is a stop, never the end of a half-written file.
    const StopRequest stopRequest;
    // Holds the stage's settings. Its initial output size also feeds the usage text and the --size
    // default, so all three agree without a second constant.
    PanRun run;
    const std::string defaultSize = cli::frameSizeText(run.outputSize());
    cli::CommandLine commandLine(
        "scenecast-pan",
        "Runs the converter on the tracker file, then moves a window over INPUT_VIDEO "
        "as the pan files say and writes each frame's view to OUTPUT_VIDEO at the "
        "output size (" +
            defaultSize + " unless --size says another).");
    std::string input;
    std::string output;
    std::string trackerFile = kDefaultTrackerFile;
    // Starts as the default in text form, so a run without --size goes through the same parsing
    // below and needs no separate case.
    std::string size = defaultSize;
    CLI::App& app = commandLine.app();
    app.add_option("INPUT_VIDEO", input, "The panorama to pan over")->required();
    app.add_option("OUTPUT_VIDEO", output, "The video to write")->required();
    app.add_option("TRACKER_FILE", trackerFile, "The tracker lines")->capture_default_str();
    app.add_option("--size", size, "The output's WIDTHxHEIGHT, even sides; the window keeps its aspect")
        ->capture_default_str();
    // Sets the field in run directly, unlike --size, which has to be parsed first.
    app.add_flag("--upscale", run.upscale,
                 "Let the window be narrower than the output, down to 1/1.5 of it, its view scaled up");
    app.footer(
        "Exit status: 0 done, 1 the input is missing, gives no frame or is smaller than the output (with "
        "--upscale: than 1/1.5 of it), the converter failed or its pan files cannot be used, or the output "
        "cannot be written, 2 wrong arguments, 4 the input ended before its frame count (the output holds "
        "the "
        "frames read), 130 / 143 stopped by SIGINT / SIGTERM (the output holds every frame so far).");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    std::string error;
    // An empty result means the text was refused, with the reason in error; that counts as a wrong
    // argument, and the stage does not start.
    const auto outputSize = cli::parseFrameSize(size, error);
    if (!outputSize) return commandLine.usageError("--size: " + error);
    // Both sides must be set before runPanStage gets run, or the stage would work at the initial
    // size.
    run.clippedWidth = outputSize->width;
    run.clippedHeight = outputSize->height;
    // The stage's own result is first turned into a run result and then into the exit status,
    // which keeps the numbers listed in the footer out of this function.
    return exitStatusOf(panningRunResult(runPanStage(run, input, output, trackerFile)));
}
