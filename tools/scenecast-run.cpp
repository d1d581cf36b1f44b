// scenecast-run CAM1 CAM2 [...] [--out DIR]: the whole job on the user's own camera videos.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "cli/frame_size.h"
#include "common/shell_words.h"
#include "console/running_program.h"
#include "run/batch_job.h"
#include "run/engine_choice.h"
#include "run/signal_relay.h"
#include "run/slurm_commands.h"
#include "run/whole_job.h"
#include "stitching/run/stitching_settings.h"

namespace {

// What does not fit a job of `count` cameras among the options given for it; "" when everything does.
std::string camerasFault(const JobOptions& options, std::size_t count) {
    // Cameras are counted from 1, so with three cameras 3 passes and 4 is refused. The cast keeps
    // the comparison signed; otherwise a negative audioFrom would turn into a huge number.
    if (options.audioFrom > static_cast<int>(count))
        return "--audio-from " + std::to_string(options.audioFrom) + ": there are only " +
               std::to_string(count) + " cameras";
    // An empty list means there are no offsets to check, so the count is compared only when some
    // were given.
    return options.startOffsets.empty() ? "" : syncOffsetsOptionFault(options.startOffsets, count);
}

}  // namespace

// Reads the options, then refuses combinations that make no sense, and only then starts one job or
// a batch. The faults found on the way leave through usageError, before a job has been started.
int main(int argc, char** argv) {
    // First, so that a signal at any later point stops the job the same way.
    const SignalRelay signals;
    cli::CommandLine commandLine(
        "scenecast-run",
        "Stitches the camera videos (left to right) into a panorama, tracks the movement in it and pans a\n"
        "window over it to follow the movement into a video of --size (1280x720), each stage by its own\n"
        "program, then draws three pictures of the result. The job works in a directory of its own beside\n"
        "DIR and replaces DIR's outputs only once every stage has ended well.");
    JobOptions options;
    CLI::App& app = commandLine.app();
    // The returned option pointers are kept because the checks below ask count(), which tells
    // whether the user gave an option. The bound value alone cannot tell that when it has a
    // default.
    CLI::Option* cameras = app.add_option(
        "CAMERA", options.cameras,
        "Camera videos, left to right (at least two; with --from, the earlier job's are used)");
    CLI::Option* out =
        app.add_option(
               "-o,--out", options.outputDirectory,
               "Output directory, made when missing; an earlier job's outputs in it are replaced once\n"
               "this job has succeeded, other files are left alone")
            ->capture_default_str();
    // IsMember limits the value, so after parsing fromStage is "track", "pan" or still empty when
    // a whole job is wanted. The comparisons below rely on these spellings.
    CLI::Option* from =
        app.add_option("--from", options.fromStage,
                       "Start from this stage on the outputs of the earlier job in DIR, which stay as they\n"
                       "are: track (tracking and panning again) or pan (panning again)")
            ->check(CLI::IsMember({"track", "pan"}))
            ->type_name("STAGE");
    CLI::Option* stitchingSettings = app.add_option(
        "--stitching-settings", options.stitchingSettings,
        "Stitching settings file (Key = value lines), copied to DIR/stitching.ini; default\n"
        "./stitching.ini when there is one, else the built-in settings. CropBorders = 1 is added\n"
        "unless the file sets CropBorders itself");
    CLI::Option* trackingSettings = app.add_option(
        "--tracking-settings", options.trackingSettings,
        "Tracking settings file (scenecast-track's Key = value lines), copied to DIR/tracking.ini;\n"
        "default ./tracking.ini when there is one, else the built-in settings");
    CLI::Option* detector =
        app.add_option("--detector", options.detector,
                       "How scenecast-track finds movement: background (its default) or differencing")
            ->type_name("NAME");
    // An option bound to a vector would by default go on taking the words after it. Limited to one
    // value per use, it leaves a camera that follows it to the CAMERA list.
    CLI::Option* trackingArguments =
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
    // The size travels as text through the parser and is converted after it. Starting from
    // options.outputSize keeps the help's default and the job's default the same.
    std::string size = cli::frameSizeText(options.outputSize);
    app.add_option("--size", size,
                   "The panned video's WIDTHxHEIGHT, even sides; a panorama smaller than that is panned at\n"
                   "the largest size of the same aspect that it holds")
        ->capture_default_str();
    app.add_flag("--reorder", options.reorder,
                 "Cameras given out of order are stitched in the order of their views (by default the job\n"
                 "stops and gives its command line with the cameras in that order)");
    app.add_flag("--upscale", options.upscale,
                 "Let the window be narrower than --size, down to 1/1.5 of it, its view scaled up (also\n"
                 "for a panorama smaller than --size)");
    // The parser refuses 0 and negative numbers; the upper limit depends on the number of cameras
    // and is left to camerasFault.
    app.add_option("--audio-from", options.audioFrom,
                   "The camera (1 for the first) whose sound outputVideo.mp4 gets; default the first\n"
                   "camera that has sound")
        ->check(CLI::PositiveNumber)
        ->type_name("N");
    app.add_flag("--panorama-mp4", options.panoramaMp4,
                 "Also write the panorama as panorama.mp4 (H.264, with the same sound)");
    // Not part of JobOptions: it decides how many jobs there are, and each of them then starts
    // from the same options.
    std::string batch;
    app.add_option("--batch", batch,
                   "Run one job per line of FILE, one after the other: its output directory, then its\n"
                   "cameras (shell quoting; relative to FILE's directory; # starts a comment line), each\n"
                   "with the other options given here; the status is the worst of the jobs'")
        ->type_name("FILE");
    CLI::Option* segments =
        app.add_option(
               "--segments", options.segments,
               "Stitch in N segments, side by side, composed with one rig, then joined (see --engine)")
            ->check(CLI::PositiveNumber)
            ->type_name("N");
    CLI::Option* rig =
        app.add_option("--rig", options.rig,
                       "Compose with this rig file (scenecast-stitch --save-rig) instead of\n"
                       "calibrating; a segmented job otherwise calibrates one first, into DIR/rig.json")
            ->type_name("FILE");
    // The allowed names are the constants that the checks below compare with, so a misspelt engine
    // stops at the parser.
    CLI::Option* engine =
        app.add_option("--engine", options.engine,
                       "Where the segments run: local (this machine, as many at a time as\n"
                       "the memory budget holds) or slurm (batch jobs of the cluster this\n"
                       "machine submits to; the cameras and DIR on storage every node sees)")
            ->check(CLI::IsMember({kLocalEngine, kSlurmEngine}))
            ->capture_default_str();
    CLI::Option* slurmOptions =
        app.add_option("--slurm-options", options.slurmOptions,
                       "Words for every sbatch, as one string split as a shell splits it, nothing expanded\n"
                       "(\"--partition=short --time=2:00:00\")")
            ->type_name("OPTIONS");
    CLI::Option* noWait =
        app.add_flag("--no-wait", options.noWait,
                     "With --engine slurm: submit the jobs, print their ids and how to follow\n"
                     "them, and end; their files stay in the job's work directory");
    app.footer(
        "Writes into DIR: stitchedVideo.mpeg, tracking_output.txt (and its .regions.txt),\n"
        "initialROIDataOpenCV.yaml, panDataPointsOut.yaml, outputVideo.avi, outputVideo.mp4 (H.264 with\n"
        "a camera's sound, to play and share), preview.png, path.png, contact.png, one log per stage and\n"
        "scenecast-run.json (which job made them), and prints a summary at the end.\n"
        "Exit status: 0 done, 1 a camera video cannot be read, DIR is in use by another job, or a stage\n"
        "failed (the message names it; DIR keeps its earlier outputs), 2 wrong arguments, 3 done, but the\n"
        "stitcher said the panorama may be short or wrong, 130 / 143 stopped by SIGINT / SIGTERM (DIR\n"
        "keeps its earlier outputs).");
    if (auto status = commandLine.parse(argc, argv)) return *status;
    std::string sizeError;
    const auto outputSize = cli::parseFrameSize(size, sizeError);
    if (!outputSize) return commandLine.usageError("--size: " + sizeError);
    // From here on the parsed size replaces the default; it must be in place before options is
    // handed to a job.
    options.outputSize = *outputSize;
    // Each line of a batch file names its own directory and cameras, so giving them here as well
    // would be ambiguous. count() is needed for --out, whose value may be a default that the user
    // did not type.
    if (!batch.empty()) {
        for (const CLI::Option* single : {cameras, out, from}) {
            if (single->count() > 0)
                return commandLine.usageError(
                    single->get_name() + " has no use with --batch: the batch file gives each recording's");
        }
    }
    // Two cases may do without cameras here: --from takes those of the earlier job, and --batch
    // those of its file. Otherwise none and exactly one are both refused, with a message for each.
    if (options.fromStage.empty() && options.cameras.size() < 2 && batch.empty()) {
        return commandLine.usageError(options.cameras.empty() ? "CAMERA is required: give two or more videos"
                                                              : "Need more than one video to stitch!");
    }
    // Skipped when the command line names no cameras, since there is no count to compare with yet.
    // For a batch the same test runs per recording further down.
    if (!options.cameras.empty()) {
        const std::string fault = camerasFault(options, options.cameras.size());
        if (!fault.empty()) return commandLine.usageError(fault);
    }
    if (!options.fromStage.empty() && stitchingSettings->count() > 0)
        return commandLine.usageError("--stitching-settings has no use with --from: nothing is stitched");
    // Only for pan: --from track runs the tracking again, so there these three options still have
    // an effect.
    if (options.fromStage == "pan") {
        for (const CLI::Option* tracking : {trackingSettings, detector, trackingArguments}) {
            if (tracking->count() > 0)
                return commandLine.usageError(tracking->get_name() +
                                              " has no use with --from pan: nothing is tracked");
        }
    }
    // Looks at the value instead of an option pointer, since the --offsets option was not kept
    // when it was declared.
    if (!options.fromStage.empty() && !options.startOffsets.empty())
        return commandLine.usageError("--offsets has no use with --from: nothing is stitched");
    // Both options concern the stitching, which either value of --from skips.
    if (!options.fromStage.empty()) {
        for (const CLI::Option* stitching : {segments, rig}) {
            if (stitching->count() > 0)
                return commandLine.usageError(stitching->get_name() +
                                              " has no use with --from: nothing is stitched");
        }
    }
    // Asks whether --engine was typed, not what it says, so even an explicit "--engine local" is
    // refused without --segments.
    if (engine->count() > 0 && segments->count() == 0)
        return commandLine.usageError("--engine needs --segments: a job in one piece runs here");
    // Here the engine's value matters: left at another engine, these options would be ignored
    // without a word. Together with the check above, they therefore need --segments too.
    for (const CLI::Option* slurm : {slurmOptions, noWait}) {
        if (slurm->count() > 0 && options.engine != kSlurmEngine)
            return commandLine.usageError(slurm->get_name() + " needs --engine slurm");
    }
    std::string wordsError;
    // Split here to find bad quoting before a job starts. The words serve the check below and are
    // then dropped; options keeps the string as it was typed.
    const auto slurmWords = shellWords(options.slurmOptions, wordsError);
    if (!slurmWords) return commandLine.usageError("--slurm-options: " + wordsError);
    // Runs on the split words, not the raw string, so quoting cannot hide an option from it. An
    // empty answer means that no fault was found.
    const std::string reservedFault = sbatchOptionsFault(*slurmWords);
    if (!reservedFault.empty()) return commandLine.usageError("--slurm-options: " + reservedFault);
    // Both would set where each camera starts, and the two could disagree, so the command is
    // refused instead of letting one win silently.
    if (rig->count() > 0 && !options.startOffsets.empty())
        return commandLine.usageError("--offsets has no use with --rig: the rig holds the start offsets");
    // Read after parsing, because the console switches are known only then.
    options.console = commandLine.consoleOptions();
    // The arguments as the user typed them, without the program's name; defaults filled in by the
    // parser do not appear among them.
    options.arguments.assign(argv + 1, argv + argc);
    // Reached after the checks above, so options is final. The job's own result becomes the exit
    // status.
    if (batch.empty()) return WholeJob(options, console::runningProgramDirectory()).run();

    std::string batchError;
    // A file that cannot be used gives an empty result and ends as a wrong argument, before any
    // recording is started.
    const auto recordings = readBatchFile(batch, batchError);
    if (!recordings) return commandLine.usageError(batchError);
    // Goes over the whole list before the first job starts, so a fault in the last line does not
    // surface after hours of work. With --audio-from 3, for example, a line with two cameras is
    // refused, and the message gives its line number.
    for (const BatchRecording& recording : *recordings) {
        const std::string fault = camerasFault(options, recording.cameras.size());
        if (!fault.empty())
            return commandLine.usageError(batch + ":" + std::to_string(recording.line) + ": " + fault);
    }
    return runBatch(batch, *recordings, options, console::runningProgramDirectory());
}
