// scenecast-share VIDEO OUTPUT [--sound CAMERA [--skip N]]: a video to hand on, H.264 in an MP4 with a
// camera's sound.
#include <cstdio>
#include <iostream>
#include <opencv2/videoio.hpp>
#include <string>

#include "cli/command_line.h"
#include "common/stop_request.h"
#include "common/video_length.h"
#include "console/progress_line.h"
#include "share/shareable_video.h"

namespace {

const char* const kProgram = "scenecast-share";

// H.264 states a level as ten times its number, so 41 becomes "4.1" and 52 becomes "5.2".
std::string levelName(int idc) { return std::to_string(idc / 10) + "." + std::to_string(idc % 10); }

// Three decimals show the time to the millisecond: 1.5 becomes "1.500".
std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", value);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    // Stays alive for the whole conversion; the signal's name and the exit status are asked from
    // its class afterwards.
    const StopRequest stopRequest;
    cli::CommandLine commandLine(
        kProgram,
        "Converts VIDEO (outputVideo.avi or stitchedVideo.mpeg of a run) frame for frame into OUTPUT, an "
        "MP4\n"
        "that players, browsers and phones take: H.264 in yuv420p at the level its size and rate need, its\n"
        "index first, a key frame every 2 s, with the sound of CAMERA cut to the video's frames.");
    share::ShareRequest request;
    CLI::App& app = commandLine.app();
    app.add_option("VIDEO", request.video, "The video to convert")->required();
    app.add_option("OUTPUT", request.output, "The MP4 to write (replaced only once whole)")->required();
    CLI::Option* sound =
        app.add_option("--sound", request.soundFile, "The camera video whose sound goes with the pictures")
            ->type_name("CAMERA");
    // needs(sound) makes the parser refuse --skip without --sound, where it would have nothing to
    // act on. 0 is allowed and starts at the camera's first frame.
    app.add_option("--skip", request.skipFrames,
                   "CAMERA's frames before the one VIDEO's first frame shows (its offsetFrames in\n"
                   "stitchedVideo.layout.json); the sound starts that many frames into CAMERA")
        ->type_name("N")
        ->check(CLI::NonNegativeNumber)
        ->needs(sound);
    app.footer(
        "Without --sound the MP4 has no sound. Exit status: 0 written, 1 VIDEO or CAMERA cannot be read (or\n"
        "CAMERA has no sound) or OUTPUT cannot be written, 2 wrong arguments, 130 / 143 stopped by SIGINT /\n"
        "SIGTERM (nothing written).");
    if (auto status = commandLine.parse(argc, argv)) return *status;

    // The container's count, for the line's total and time left from the start; a program stream's is no
    // frame count (VideoLength), and the line then shows the frames done alone.
    cv::VideoCapture counted(request.video);
    const VideoLength length(counted);
    // The capture was opened just to read the length, so the file is let go before the conversion
    // starts on it.
    counted.release();
    // A total of 0 stands for an unknown length.
    console::ProgressLine progress("Converting", length.known() ? length.frames() : 0);
    // The callback holds progress by reference, so progress has to exist for as long as the
    // conversion runs.
    const share::ShareResult result =
        share::makeShareableVideo(request, [&](int frames) { progress.update(frames); });
    // Called on every outcome and ahead of the messages below, so that none of them is printed
    // while the progress line is still open.
    progress.finish();
    // Tested before the error: an interrupted conversion ends with the signal's status even if an
    // error text was set as well.
    if (result.stopped) {
        std::cerr << kProgram << ": stopped by " << StopRequest::signalName() << "; " << request.output
                  << " was not written" << std::endl;
        return StopRequest::exitStatus();
    }
    if (!result.error.empty()) {
        std::cerr << kProgram << ": " << result.error << std::endl;
        return 1;
    }
    // The MP4 exists at this point, so a size and rate beyond the highest level bring a warning
    // and the status stays 0.
    if (!result.levelFits) {
        std::cerr << kProgram << ": warning: " << result.width << "x" << result.height << " at " << result.fps
                  << " fps exceeds every H.264 level; the file states " << levelName(result.levelIdc)
                  << ", the highest, and some players will refuse it" << std::endl;
    }
    // The sound's start appears both as time and as the camera's frame number, so that a wrong
    // --skip is easy to spot. With no --skip the frame shown is the request's initial value.
    std::cout << "Wrote " << request.output << ": " << result.frames << " frames of " << result.width << "x"
              << result.height << ", H.264 level " << levelName(result.levelIdc) << ", "
              << (result.withSound ? "sound of " + request.soundFile + " from " + seconds(result.soundStart) +
                                         " s (its frame " + std::to_string(request.skipFrames) + ")"
                                   : std::string("no sound"))
              << std::endl;
    return 0;
}
