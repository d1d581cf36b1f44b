#include "panning/writeClippedVideo.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <sstream>

#include "common/PendingFile.h"
#include "common/StopRequest.h"
#include "common/VideoLength.h"
#include "console/ConsoleOptions.h"
#include "console/RunningProgram.h"
#include "panning/ConverterLocation.h"
#include "panning/FrameReadAhead.h"

extern char** environ;

double clippedWidth = 800;
double clippedHeight = 600;
double initialX = 800;
double initialY = 390;
double fps = 25;
double dWidth = 0;
double dHeight = 0;
ClippedFrame cf(static_cast<int>(initialX), static_cast<int>(initialY), static_cast<int>(clippedWidth),
                static_cast<int>(clippedHeight), static_cast<int>(fps));
std::string roiPointsFilename = "initialROIDataOpenCV.yaml";
std::string panPointsFilename = "panDataPointsOut.yaml";

namespace {
const char* const kConverterInterpreter = "python";
const int kExitFailed = 1;
const int kExitShortened = 4;
// Rates at or above this are container artefacts (MPEG-PS reports 90000), not frame rates.
const double kImplausibleFps = 100;
// Frames decoded ahead of the crop: enough to smooth out uneven decode times, few enough to keep memory
// small (a 1920x1080 frame is 6 MB).
const std::size_t kFramesDecodedAhead = 4;

// The converter's script: the working directory's own, or else another copy, named on standard error so
// that a user knows which one made the pans; none at all is said too, as the video will then not pan.
std::string chooseConverterScript() {
    const ConverterLocation location = findConverter(console::runningProgramDirectory());
    if (location.script.empty()) {
        std::cerr << "WARNING: No converter script: neither " << kWorkingDirectoryConverter
                  << " in the working directory nor one beside or installed with the program; the window "
                     "will not pan."
                  << std::endl;
    } else if (location.script != kWorkingDirectoryConverter && !console::consoleOptions().quiet) {
        std::cerr << "No " << kWorkingDirectoryConverter << " in the working directory; using the converter "
                  << location.kind << ": " << location.script << std::endl;
    }
    return location.script;
}

// Runs the converter as a child process without a shell, so no character of the tracker file name can
// change the command, and waits for it. Its result is deliberately ignored: the pan files that exist
// afterwards decide what happens.
void runConverter(const std::string& trackerFileName) {
    std::string script = chooseConverterScript();
    if (script.empty()) return;
    // The child shares our standard output; flush so our earlier lines come before its lines.
    std::cout.flush();
    std::string interpreter = kConverterInterpreter;
    std::string argument = trackerFileName;
    char* argv[] = {interpreter.data(), script.data(), argument.data(), nullptr};
    pid_t child = 0;
    if (posix_spawnp(&child, interpreter.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

// Walks the "panPoints" sequence of a pan file. A missing file has no entries. A file that the YAML reader
// rejects gets one line saying so and returns false, so that the caller can treat it as missing.
bool forEachPanPoint(const std::string& fileName, const std::function<void(const cv::FileNode&)>& visit) {
    // Checked first only to keep the library's own complaint about a missing file off the terminal.
    if (access(fileName.c_str(), F_OK) != 0) return true;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ);
        if (!storage.isOpened()) return true;
        for (const cv::FileNode& entry : storage["panPoints"]) visit(entry);
    } catch (const cv::Exception& e) {
        std::cout << "WARNING: Ignoring the pan file \"" << fileName << "\": it cannot be read as YAML ("
                  << e.err << ")." << std::endl;
        return false;
    }
    return true;
}
}  // namespace

void getROIPoints(std::map<int, int>& roiLocationMap) {
    std::map<int, int> locations;
    const bool readable = forEachPanPoint(roiPointsFilename, [&](const cv::FileNode& entry) {
        locations[static_cast<int>(entry["frame"])] = static_cast<int>(entry["location"]);
    });
    if (!readable) return;
    for (const auto& [frame, location] : locations) roiLocationMap[frame] = location;
}

void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap) {
    std::map<int, float> times;
    std::map<int, int> locations;
    const bool readable = forEachPanPoint(panPointsFilename, [&](const cv::FileNode& entry) {
        const int frameStart = static_cast<int>(entry["frame_start"]);
        const float seconds = static_cast<float>(entry["seconds"]);
        const int location = static_cast<int>(entry["location"]);
        std::cout << frameStart << std::endl;
        times[frameStart] = seconds;
        locations[frameStart] = location;
    });
    if (!readable) return;
    for (const auto& [frame, seconds] : times) panningTimeMap[frame] = seconds;
    for (const auto& [frame, location] : locations) panningLocationMap[frame] = location;
}

std::string intToString(int x) {
    std::ostringstream text;
    text << x;
    return text.str();
}

namespace {

// How the frame loop ended.
enum class LoopEnd { inputEnded, stopped };

// Writes the window's view of every frame the input gives, until it ends or a stop is asked for;
// framesWritten counts them.
LoopEnd panFrames(cv::VideoCapture& input, cv::VideoWriter& output,
                  const std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap,
                  int& framesWritten) {
    FrameReadAhead frames(input, kFramesDecodedAhead);
    cv::Mat frame;
    int frameNumber = 0;
    while (true) {
        // Taken between frames: every frame read so far is in the file, each exactly once.
        if (stop_request::requested()) return LoopEnd::stopped;
        ++frameNumber;
        if (!frames.read(frame)) return LoopEnd::inputEnded;
        const auto pan = panningTimeMap.find(frameNumber);
        if (pan != panningTimeMap.end()) {
            int xval = panningLocationMap[frameNumber];
            int yval = static_cast<int>(initialY);
            cf.snapToWithinBounds(xval, yval, static_cast<int>(dWidth), static_cast<int>(dHeight));
            cf.moveTo(xval, yval, static_cast<double>(pan->second));
        }
        cf.update();
        output.write(cf.getAsMat(frame));
        ++framesWritten;
    }
}

// Closes the written video and, when it holds every frame written, puts it under its final name.
bool finishOutput(cv::VideoWriter& output, PendingFile& pending, int framesWritten) {
    output.release();
    if (!holdsFrames(pending.path(), framesWritten)) {
        std::cerr << "ERROR: Cannot write " << pending.finalPath() << ": the closed file does not hold the "
                  << framesWritten
                  << " frames written (is the disk full?); nothing was written under its name" << std::endl;
        return false;
    }
    std::string error;
    if (pending.commit(error)) return true;
    std::cerr << "ERROR: " << error << std::endl;
    return false;
}

}  // namespace

int writeClippedVideo(std::string stitchedVideoURL, std::string outputVideoURL,
                      std::string roiFromTrackerFilename) {
    runConverter(roiFromTrackerFilename);

    cv::VideoCapture input(stitchedVideoURL);
    if (!input.isOpened()) {
        std::cout << "ERROR: Cannot open the video stream" << std::endl;
        std::cerr << "ERROR: " << stitchedVideoURL << " cannot be opened as a video" << std::endl;
        return kPanFailed;
    }
    const VideoLength length(input);

    std::map<int, int> roiLocationMap;
    std::map<int, float> panningTimeMap;
    std::map<int, int> panningLocationMap;
    getROIPoints(roiLocationMap);
    getPanningPoints(panningTimeMap, panningLocationMap);

    dWidth = input.get(cv::CAP_PROP_FRAME_WIDTH);
    dHeight = input.get(cv::CAP_PROP_FRAME_HEIGHT);
    const double inputFps = input.get(cv::CAP_PROP_FPS);
    if (inputFps < kImplausibleFps) fps = inputFps;
    const cv::Size windowSize(static_cast<int>(clippedWidth), static_cast<int>(clippedHeight));
    if (dWidth < windowSize.width || dHeight < windowSize.height) {
        std::cout << "ERROR: The input video \"" << stitchedVideoURL << "\" is " << dWidth << "x" << dHeight
                  << ", smaller than the " << windowSize.width << "x" << windowSize.height << " pan window."
                  << std::endl;
        return kPanFailed;
    }

    // The window counts pan durations in whole frames per second (29.97 gives 29); the writer keeps the
    // exact rate.
    cf.setFps(static_cast<int>(fps));
    // Written aside: the output's name gets a whole video or keeps what it held.
    PendingFile pending(outputVideoURL);
    cv::VideoWriter output(pending.path(), cv::VideoWriter::fourcc('M', 'P', '4', 'S'), fps, windowSize,
                           true);
    if (!output.isOpened()) {
        std::cout << "ERROR: Failed to open the video writing stream." << std::endl;
        return kPanFailed;
    }

    std::cout << "Writing the pan to the video and producing output..." << std::endl;
    int framesWritten = 0;
    const LoopEnd end = panFrames(input, output, panningTimeMap, panningLocationMap, framesWritten);
    if (end == LoopEnd::inputEnded)
        std::cout << "Error getting next frame. Probably no more frames. Processing will stop now."
                  << std::endl;
    if (end == LoopEnd::inputEnded && length.isStillPicture(framesWritten)) {
        std::cerr << "ERROR: " << stitchedVideoURL << " is a single picture, not a video; nothing was written"
                  << std::endl;
        return kPanFailed;
    }
    // A video without frames is no video: nothing is put under the output's name.
    if (framesWritten > 0 && !finishOutput(output, pending, framesWritten)) return kPanFailed;
    if (end == LoopEnd::stopped) {
        std::cerr << "Panning stopped by " << stop_request::signalName() << ": " << framesWritten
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

int panningExitStatus(int result) {
    switch (result) {
        case kPanFinished:
            return 0;
        case kPanStopped:
            return stop_request::exitStatus();
        case kPanShortened:
            return kExitShortened;
        default:
            return kExitFailed;
    }
}
