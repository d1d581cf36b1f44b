// scenecast-run CAM1 CAM2 [...] [--out DIR]: the whole job on the user's own camera videos.
#include <string>
#include <vector>

#include "cli/CommandLine.h"
#include "console/RunningProgram.h"
#include "run/WholeJob.h"
#include "stitching/run/stitching_settings.h"

int main(int argc, char** argv) {
    cli::CommandLine commandLine(
        "scenecast-run",
        "Stitches the camera videos (left to right) into a panorama, tracks the movement in it and pans an\n"
        "800x600 window over it to follow the movement, each stage by its own program, all in DIR.");
    JobOptions options;
    CLI::App& app = commandLine.app();
    app.add_option("CAMERA", options.cameras, "Camera videos, left to right")->required()->expected(2, -1);
    app.add_option("-o,--out", options.outputDirectory,
                   "Output directory, made when missing; an existing one is reused and the outputs of an\n"
                   "earlier run in it are replaced")
        ->capture_default_str();
    app.add_option("--stitching-settings", options.stitchingSettings,
                   "Stitching settings file (Key = value lines), copied to DIR/stitching.ini; default\n"
                   "./stitching.ini when there is one, else the built-in settings. CropBorders = 1 is added\n"
                   "unless the file sets CropBorders itself");
    app.add_option(
        "--tracking-settings", options.trackingSettings,
        "Tracking settings file (scenecast-track's Key = value lines), copied to DIR/tracking.ini;\n"
        "default ./tracking.ini when there is one, else the built-in settings");
    app.add_option("--detector", options.detector,
                   "How scenecast-track finds movement: differencing or background")
        ->type_name("NAME")
        ->capture_default_str();
    app.add_option("--track-argument", options.trackingArguments,
                   "An argument handed to scenecast-track as it is (repeat for several)")
        ->allow_extra_args(false);
    app.add_option("--pan-options", options.panOptions,
                   "The converter's options, as one string (for example \"--dead-zone 120\")");
    app.add_option("--offsets", options.startOffsets,
                   "Frames skipped at each camera's start, one per camera in their order (\"0,7,13\"), or 0\n"
                   "for none; overrides SyncOffsets of the stitching settings. Without either the stitcher\n"
                   "finds them from the sound, else from the movement where the views overlap")
        ->type_name("LIST");
    app.footer(
        "Writes into DIR: stitchedVideo.mpeg, tracking_output.txt, initialROIDataOpenCV.yaml,\n"
        "panDataPointsOut.yaml, outputVideo.avi, one log per stage, and prints a summary at the end.\n"
        "Exit status: 0 done, 1 a camera video cannot be read or a stage failed (the message names it),\n"
        "2 wrong arguments.");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    const std::string offsetsFault =
        options.startOffsets.empty() ? ""
                                     : syncOffsetsOptionFault(options.startOffsets, options.cameras.size());
    if (!offsetsFault.empty()) return commandLine.usageError(offsetsFault);
    options.console = commandLine.consoleOptions();
    return WholeJob(options, console::runningProgramDirectory()).run();
}
