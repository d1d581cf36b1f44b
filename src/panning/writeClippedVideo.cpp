#include "panning/writeClippedVideo.h"

#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>
#include <vector>

#include "common/avi_mpeg4_level.h"
#include "common/pending_file.h"
#include "common/stop_request.h"
#include "common/video_length.h"
#include "common/video_levels.h"
#include "console/console_options.h"
#include "console/progress_line.h"
#include "panning/frame_read_ahead.h"
#include "panning/frame_write_behind.h"
#include "panning/input_frame_rate.h"
#include "panning/pan_tables.h"
#include "panning/window_steps.h"

// The process-wide run, and the stage's fixed names for its settings.
PanRun processPanRun;
double& clippedWidth = processPanRun.clippedWidth;
double& clippedHeight = processPanRun.clippedHeight;
double& initialX = processPanRun.initialX;
double& initialY = processPanRun.initialY;
double& fps = processPanRun.fps;
double& dWidth = processPanRun.dWidth;
double& dHeight = processPanRun.dHeight;
ClippedFrame& cf = processPanRun.cf;
std::string& roiPointsFilename = processPanRun.roiPointsFilename;
std::string& panPointsFilename = processPanRun.panPointsFilename;

namespace {
// Frames decoded ahead of the crop: enough to smooth out uneven decode times, few enough to keep memory
// small (a 1920x1080 frame is 6 MB).
const std::size_t kFramesDecodedAhead = 4;
// Crops waiting for the encoder: as many, for the same reasons.
const std::size_t kFramesEncodedBehind = 4;
}  // namespace

void getROIPoints(std::map<int, int>& roiLocationMap) { readRoiPoints(roiPointsFilename, roiLocationMap); }

void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap) {
    PanTables tables;
    readPanPoints(panPointsFilename, tables);
    for (const auto& [frame, seconds] : tables.panningTimeMap) panningTimeMap[frame] = seconds;
    for (const auto& [frame, location] : tables.panningLocationMap) panningLocationMap[frame] = location;
}

std::string intToString(int x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

namespace {

// Opens the input video; false, after saying so, when it cannot be opened.
bool openInput(cv::VideoCapture& input, const std::string& fileName) {
    if (input.open(fileName)) return true;
    std::cout << "ERROR: Cannot open the video stream" << std::endl;
    std::cerr << "ERROR: " << fileName << " cannot be opened as a video" << std::endl;
    return false;
}

// How the frame loop ended.
enum class LoopEnd { inputEnded, stopped };

// Writes the window's view of every frame the input gives, until it ends or a stop is asked for;
// framesWritten counts them. Decoding, cropping and encoding run side by side, a few frames apart.
LoopEnd panFrames(PanRun& run, cv::VideoCapture& input, cv::VideoWriter& output, long expectedFrames,
                  int& framesWritten) {
    console::ProgressLine progress("Panning", expectedFrames);
    FrameReadAhead frames(input, kFramesDecodedAhead);
    FrameWriteBehind written(output, kFramesEncodedBehind);
    cv::Mat frame;
    int frameNumber = 0;
    LoopEnd end = LoopEnd::inputEnded;
    while (true) {
        // Taken between frames: every frame read so far goes into the file, each exactly once.
        if (StopRequest::requested()) {
            end = LoopEnd::stopped;
            break;
        }
        ++frameNumber;
        if (!frames.read(frame)) break;
        stepWindow(run, frameNumber);
        written.write(run.cf.getAsMat(frame));
        ++framesWritten;
        progress.update(framesWritten);
    }
    written.finish();
    return end;
}

// Sizes the window for this run's output and input (window_steps.h). False, after saying so, when no
// window fits the input.
bool sizeWindow(PanRun& run, const std::string& inputName) {
    const cv::Size output = run.outputSize();
    if (output.width <= 0 || output.height <= 0) {
        std::cout << "ERROR: The output size " << output.width << "x" << output.height
                  << " is not a frame size." << std::endl;
        return false;
    }
    const WindowFit fit = fitWindow(run);
    if (!fit.fits) {
        std::cout << "ERROR: The input video \"" << inputName << "\" is " << run.dWidth << "x" << run.dHeight
                  << ", smaller than the " << fit.narrowest << "x" << run.cf.heightFor(fit.narrowest)
                  << " pan window." << std::endl;
        return false;
    }
    if (fit.widest < output.width && !console::consoleOptions().quiet) {
        std::cerr << "The input video \"" << inputName << "\" is " << run.dWidth << "x" << run.dHeight
                  << ": the window starts at " << fit.widest << "x" << run.cf.heightFor(fit.widest)
                  << ", its view scaled up to " << output.width << "x" << output.height << "." << std::endl;
    }
    return true;
}

// Closes the written video and, when it holds every frame written, states the level its size and rate
// need and puts it under its final name.
bool finishOutput(cv::VideoWriter& output, PendingFile& pending, int framesWritten, int level) {
    output.release();
    std::string removed;
    if (!pending.stillThere(removed)) {
        std::cerr << "ERROR: Cannot write " << pending.finalPath() << ": " << removed << std::endl;
        return false;
    }
    if (!holdsFrames(pending.path(), framesWritten)) {
        std::cerr << "ERROR: Cannot write " << pending.finalPath() << ": the closed file does not hold the "
                  << framesWritten
                  << " frames written (is the disk full?); nothing was written under its name" << std::endl;
        return false;
    }
    std::string error;
    if (signalMpeg4LevelInAvi(pending.path(), level, error) >= 0 && pending.commit(error)) return true;
    std::cerr << "ERROR: " << error << std::endl;
    return false;
}

}  // namespace

int writeClippedVideo(std::string stitchedVideoURL, std::string outputVideoURL,
                      std::string roiFromTrackerFilename) {
    return runPanStage(processPanRun, stitchedVideoURL, outputVideoURL, roiFromTrackerFilename);
}

int runPanStage(PanRun& run, const std::string& stitchedVideoURL, const std::string& outputVideoURL,
                const std::string& roiFromTrackerFilename) {
    // The converter runs once the input is known: it plans at the input's frame rate and size.
    cv::VideoCapture input;
    if (!openInput(input, stitchedVideoURL)) return kPanFailed;

    run.dWidth = input.get(cv::CAP_PROP_FRAME_WIDTH);
    run.dHeight = input.get(cv::CAP_PROP_FRAME_HEIGHT);
    if (!sizeWindow(run, stitchedVideoURL)) return kPanFailed;
    const cv::Size windowSize = run.outputSize();
    const FrameRateChoice rate = chooseFrameRate(stitchedVideoURL, input.get(cv::CAP_PROP_FPS), run.fps);
    run.fps = rate.fps;
    if (!rate.note.empty()) console::notes() << "Frame rate: " << rate.note << std::endl;

    // The pan files are read in a forked child process (so that the YAML reader's crashes and hangs stay
    // there), and only the forking thread lives on in a child: a lock that one of the decoder's threads
    // holds at that moment would stay locked in it. So the input is closed meanwhile and opened afresh for
    // the frame loop.
    input.release();
    if (!makePanTables(run, roiFromTrackerFilename))
        return StopRequest::requested() ? kPanStopped : kPanFilesUnusable;
    if (!openInput(input, stitchedVideoURL)) return kPanFailed;
    const VideoLength length(input);

    // The window counts pan durations in whole frames per second (29.97 gives 29); the writer keeps the
    // exact rate.
    run.cf.setFps(static_cast<int>(run.fps));
    // Written aside: the output's name gets a whole video or keeps what it held.
    PendingFile pending(outputVideoURL);
    cv::VideoWriter output(pending.path(), cv::VideoWriter::fourcc('M', 'P', '4', 'S'), run.fps, windowSize,
                           true);
    if (!output.isOpened()) {
        std::cout << "ERROR: Failed to open the video writing stream." << std::endl;
        return kPanFailed;
    }

    std::cout << "Writing the pan to the video and producing output..." << std::endl;
    int framesWritten = 0;
    const LoopEnd end = panFrames(run, input, output, length.known() ? length.frames() : 0, framesWritten);
    if (end == LoopEnd::inputEnded)
        std::cout << "Error getting next frame. Probably no more frames. Processing will stop now."
                  << std::endl;
    if (end == LoopEnd::inputEnded && length.isStillPicture(framesWritten)) {
        std::cerr << "ERROR: " << stitchedVideoURL << " is a single picture, not a video; nothing was written"
                  << std::endl;
        return kPanFailed;
    }
    // A video without frames is no video: nothing is put under the output's name.
    const int level =
        video_levels::mpeg4SimpleProfileLevel(windowSize.width, windowSize.height, run.fps).level;
    if (framesWritten > 0 && !finishOutput(output, pending, framesWritten, level)) return kPanFailed;
    if (end == LoopEnd::stopped) {
        std::cerr << "Panning stopped by " << StopRequest::signalName() << ": " << framesWritten
                  << " frames written to " << (framesWritten > 0 ? outputVideoURL : "no file") << std::endl;
        return kPanStopped;
    }
    if (framesWritten == 0) {
        std::cerr << "ERROR: " << stitchedVideoURL << " opens, but no frame can be read from it"
                  << (length.known() ? " (its container says " + std::to_string(length.frames()) + ")" : "")
                  << "; nothing was written" << std::endl;
        return kPanFailed;
    }
    const std::string shortfall = length.shortfall(stitchedVideoURL, framesWritten);
    if (shortfall.empty()) return kPanFinished;
    std::cerr << "ERROR: " << shortfall << "; " << outputVideoURL << " holds the " << framesWritten
              << " frames read" << std::endl;
    return kPanShortened;
}

RunResult panningRunResult(int result) {
    switch (result) {
        case kPanFinished:
            return RunResult::finished;
        case kPanStopped:
            return RunResult::stoppedBySignal;
        case kPanShortened:
            return RunResult::shortened;
        default:
            return RunResult::failed;
    }
}
