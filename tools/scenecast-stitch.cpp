// scenecast-stitch VIDEO1 VIDEO2 [...]: stitches the videos, in panorama order, into stitchedVideo.mpeg in
// the working directory, with the settings of ./stitching.ini. Exit status as its help text says.
#include <string>
#include <vector>

#include "cli/command_line.h"
#include "stitching/run/segment_frames.h"
#include "stitching/run/segment_join.h"
#include "stitching/run/stitching_run.h"
#include "stitching/run/stitching_settings.h"
#include "stitching/stitching.h"

// Reads the command line, refuses combinations that make no sense, and then runs one of two jobs:
// joining finished segments or stitching videos. The options are bound to local variables and to
// the fields of one StitchOptions, which parsing fills, so nothing may read them before the parse
// call. The join branch comes first and returns by itself, so the checks after it concern
// stitching alone. Each refusal leaves through usageError before any video work starts, and a
// stitching run ends by turning its result into the exit status.
int main(int argc, char** argv) {
    cli::CommandLine commandLine("scenecast-stitch",
                                 "Stitches two or more side-by-side camera videos, in the order given, into "
                                 "stitchedVideo.mpeg in the working directory, with the settings of "
                                 "./stitching.ini (defaults when it is missing).");
    std::vector<std::string> videos;
    StitchOptions options;
    // One list serves both modes, so the parser accepts a single value and sets no upper limit.
    // The option is not marked required either: the mode is known only after parsing, and the
    // checks below then give a message that fits it.
    commandLine.app()
        .add_option("VIDEO", videos, "Camera videos, left to right (two or more); with --join, the segments")
        ->expected(1, -1);
    commandLine.app().add_flag(
        "--reorder", options.reorder,
        "Cameras given out of order are stitched in the order of their views (by default the run "
        "stops and names that order)");
    commandLine.app()
        .add_option("--save-rig", options.saveRig,
                    "Writes the first calibration's camera geometry, seams and gains to FILE (JSON, with "
                    "the seam masks as FILE.seam-N.png beside it) for later runs of the same cameras")
        ->type_name("FILE");
    commandLine.app()
        .add_option("--rig", options.useRig,
                    "Composes with the rig FILE of --save-rig instead of calibrating (and never "
                    "recalibrates); the videos must have the rig's frame sizes")
        ->type_name("FILE");
    // Kept as text because parseFrameRange checks it after parsing. Empty means the option was not
    // given, and the same test serves the join and offsets strings.
    std::string frames;
    commandLine.app()
        .add_option("--frames", frames,
                    "With --rig: stitches frame sets A to B - 1 only (from 0, counted after the start "
                    "offsets; \"A:\" to the end), one segment of a recording")
        ->type_name("A:B");
    std::string joined;
    commandLine.app()
        .add_option("--join", joined,
                    "Puts the segments given in place of the videos (their stitchedVideo.mpeg files, in "
                    "order) together into OUT, one panorama with unbroken timestamps")
        ->type_name("OUT");
    std::string offsets;
    commandLine.app()
        .add_option(
            "--offsets", offsets,
            "Frames skipped at each video's start, one per video in their order (\"0,7,13\"), or 0 "
            "for none; overrides SyncOffsets of ./stitching.ini. Without it the offsets are found from "
            "the sound, else from the movement where the views overlap")
        ->type_name("LIST");
    commandLine.app().footer(
        "Exit status: 0 done, 1 an input or the output cannot be opened or written, an input is refused "
        "before "
        "any work (standard error names it and what is wrong: not a video, sound only, cut, damaged, given "
        "twice, another frame rate), a rig file that cannot be read or does not fit, an input that has no "
        "frame after its start offset, or the videos cannot "
        "be stitched, 2 wrong arguments, 3 written but "
        "shortened or doubtful (an input ended before its file said, a frame could not be decoded, an input "
        "reports no frame count; standard error says which), 130 or 143 stopped by SIGINT or SIGTERM (what "
        "was "
        "composed is written and the file is finished).");
    // A value here means the program ends now with that status; without one, the bound variables
    // are filled and the run goes on.
    if (auto status = commandLine.parse(argc, argv)) return *status;
    if (!joined.empty()) {
        if (videos.empty()) return commandLine.usageError("--join needs the segments to join");
        // Joining composes nothing, so a frame range or a rig would have no effect; they are
        // refused rather than ignored.
        if (!frames.empty() || !options.useRig.empty() || !options.saveRig.empty())
            return commandLine.usageError("--join takes the segments alone, without --frames or a rig");
        return joinSegments(joined, videos);
    }
    if (videos.empty()) return commandLine.usageError("VIDEO is required");
    if (!frames.empty()) {
        // Segments made in separate runs fit together only when they share one camera geometry,
        // which a calibration per run would not ensure.
        if (options.useRig.empty())
            return commandLine.usageError("--frames needs --rig: segments compose with one rig");
        const std::optional<FrameRange> range = parseFrameRange(frames);
        if (!range)
            return commandLine.usageError(
                "--frames takes A:B, whole numbers with 0 <= A < B (or A: for to the end), not \"" + frames +
                "\"");
        // The end is exclusive: 0:500 covers sets 0 to 499, so the next segment starts at 500.
        // Without --frames both fields keep their defaults.
        options.segmentStart = range->start;
        options.segmentEnd = range->end;
    }
    // The parser lets one video through for the sake of --join, so the minimum of two is enforced
    // here.
    if (videos.size() < 2) return commandLine.usageError("Need more than one video to stitch!");
    if (!offsets.empty() && !options.useRig.empty())
        return commandLine.usageError(
            "--offsets cannot be given with --rig, whose cameras' offsets are kept");
    std::vector<SettingOverride> overrides;
    if (!offsets.empty()) {
        // The check needs the number of videos, since a list holds one entry for each: "0,7,13"
        // fits three. An empty answer means the text is accepted.
        const std::string fault = syncOffsetsOptionFault(offsets, videos.size());
        if (!fault.empty()) return commandLine.usageError(fault);
        // Passed on as text under its settings key, so it takes the place of the value in the
        // settings file.
        overrides.push_back({"SyncOffsets", offsets});
    }

    return exitStatusOf(stitchingRunResult(stitch(videos, overrides, options)));
}
