#include "panning/writeClippedVideo.h"

#include <sys/stat.h>

#include <iostream>
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <sstream>
#include <vector>

#include "common/PendingFile.h"
#include "common/StopRequest.h"
#include "common/VideoLength.h"
#include "common/avi_mpeg4_level.h"
#include "common/video_levels.h"
#include "console/ConsoleOptions.h"
#include "console/ProgressLine.h"
#include "console/RunningProgram.h"
#include "panning/ConverterLocation.h"
#include "panning/FrameReadAhead.h"
#include "panning/InputFrameRate.h"
#include "panning/PanConverter.h"
#include "panning/PanFileReader.h"
#include "panning/pan_entry.h"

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
const int kExitFailed = 1;
const int kExitShortened = 4;
// Frames decoded ahead of the crop: enough to smooth out uneven decode times, few enough to keep memory
// small (a 1920x1080 frame is 6 MB).
const std::size_t kFramesDecodedAhead = 4;

// The converter's script: the working directory's own, or else another copy, named on standard error so
// that a user knows which one made the pans. Empty when there is none.
std::string chooseConverterScript() {
    const ConverterLocation location = findConverter(console::runningProgramDirectory());
    if (!location.script.empty() && location.script != kWorkingDirectoryConverter &&
        !console::consoleOptions().quiet) {
        std::cerr << "No " << kWorkingDirectoryConverter << " in the working directory; using the converter "
                  << location.kind << ": " << location.script << std::endl;
    }
    return location.script;
}

const std::vector<PanKey> kRoiKeys = {{"frame", PanKey::Type::Int}, {"location", PanKey::Type::Int}};
const std::vector<PanKey> kPanKeys = {{"frame_start", PanKey::Type::Int},
                                      {"seconds", PanKey::Type::Float},
                                      {"location", PanKey::Type::Int},
                                      {"location_y", PanKey::Type::Int, true},
                                      {"width", PanKey::Type::Int, true}};

void applyRoiPoints(const PanFileContents& contents, std::map<int, int>& roiLocationMap) {
    for (const auto& entry : contents.entries) {
        roiLocationMap[static_cast<int>(entry[0])] = static_cast<int>(entry[1]);
    }
}

// An optional key's value for this frame, or none when the entry does not give it.
void setOrErase(std::map<int, int>& map, int frame, double value) {
    if (isAbsent(value)) {
        map.erase(frame);
    } else {
        map[frame] = static_cast<int>(value);
    }
}

// Echoes every start frame in file order, as the pan points are read.
void applyPanPoints(const PanFileContents& contents, PanTables& tables) {
    for (const auto& entry : contents.entries) {
        const int frameStart = static_cast<int>(entry[0]);
        std::cout << frameStart << std::endl;
        tables.panningTimeMap[frameStart] = static_cast<float>(entry[1]);
        tables.panningLocationMap[frameStart] = static_cast<int>(entry[2]);
        setOrErase(tables.panningLocationYMap, frameStart, entry[3]);
        setOrErase(tables.panningWidthMap, frameStart, entry[4]);
    }
}

// A pan file that exists but cannot be read is ignored with one line saying so.
PanFileContents readOrWarn(const std::string& fileName, const std::vector<PanKey>& keys) {
    PanFileContents contents = readPanFile(fileName, keys);
    if (contents.exists && !contents.readable) {
        std::cerr << "WARNING: Ignoring the pan file \"" << fileName << "\": " << contents.problem << "."
                  << std::endl;
    }
    return contents;
}

bool modifiedBefore(const std::string& fileName, const std::string& otherFileName) {
    struct stat file {};
    struct stat other {};
    if (stat(fileName.c_str(), &file) != 0 || stat(otherFileName.c_str(), &other) != 0) return false;
    if (file.st_mtim.tv_sec != other.st_mtim.tv_sec) return file.st_mtim.tv_sec < other.st_mtim.tv_sec;
    return file.st_mtim.tv_nsec < other.st_mtim.tv_nsec;
}

// Why a pan file that the converter just wrote cannot be used, or empty when it can: it must exist, be
// readable, and be this run's, which its run id shows (or, for a converter that writes none, its being
// no older than the tracker file).
std::string unusableBecause(const PanFileContents& contents, const std::string& fileName,
                            const std::string& runId, const std::string& trackerFileName) {
    if (!contents.readable) return contents.problem;
    if (!contents.runId.empty() && contents.runId != runId) {
        return "it is not from this run of the converter (run id " + contents.runId + ", expected " + runId +
               ")";
    }
    if (contents.runId.empty() && modifiedBefore(fileName, trackerFileName)) {
        return "it is older than the tracker file \"" + trackerFileName + "\"";
    }
    return "";
}

// Runs the converter and reads what it wrote into the pan tables. False, with one line on standard
// error, when the converter failed or its files cannot be used: then nothing may be panned, since the
// files there may be another run's.
bool makePanTables(const std::string& trackerFileName, const PanOptions& options, PanTables& tables) {
    const std::string script = chooseConverterScript();
    if (script.empty()) {
        std::cerr << "ERROR: No converter script: neither " << kWorkingDirectoryConverter
                  << " in the working directory nor one beside or installed with the program; no pan is "
                     "applied and no video is written."
                  << std::endl;
        return false;
    }
    const std::string runId = newPanRunId();
    const ConverterResult converted =
        runPanConverter(script, trackerFileName,
                        {fps, static_cast<int>(dWidth), static_cast<int>(dHeight), runId,
                         options.outputSize.width, options.outputSize.height, options.upscale});
    if (!converted.succeeded) {
        std::cerr << "ERROR: The pan converter " << converted.failure << " on the tracker file \""
                  << trackerFileName << "\"; no pan is applied and no video is written." << std::endl;
        return false;
    }
    const PanFileContents roi = readPanFile(roiPointsFilename, kRoiKeys);
    const PanFileContents pans = readPanFile(panPointsFilename, kPanKeys);
    for (const auto& [contents, fileName] :
         {std::pair(&roi, roiPointsFilename), std::pair(&pans, panPointsFilename)}) {
        const std::string reason = unusableBecause(*contents, fileName, runId, trackerFileName);
        if (!reason.empty()) {
            std::cerr << "ERROR: The pan file \"" << fileName << "\" cannot be used: " << reason
                      << "; no pan is applied and no video is written." << std::endl;
            return false;
        }
    }
    applyRoiPoints(roi, tables.roiLocationMap);
    applyPanPoints(pans, tables);
    return true;
}
}  // namespace

void getROIPoints(std::map<int, int>& roiLocationMap) {
    applyRoiPoints(readOrWarn(roiPointsFilename, kRoiKeys), roiLocationMap);
}

void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap) {
    PanTables tables;
    getPanningPoints(tables);
    for (const auto& [frame, seconds] : tables.panningTimeMap) panningTimeMap[frame] = seconds;
    for (const auto& [frame, location] : tables.panningLocationMap) panningLocationMap[frame] = location;
}

void getPanningPoints(PanTables& tables) { applyPanPoints(readOrWarn(panPointsFilename, kPanKeys), tables); }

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

std::optional<int> valueAt(const std::map<int, int>& map, int frame) {
    const auto found = map.find(frame);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// The pan that starts on this frame, from the tables.
PanEntry panAt(const PanTables& tables, int frameNumber, float seconds) {
    return {frameNumber, seconds, tables.panningLocationMap.at(frameNumber),
            valueAt(tables.panningLocationYMap, frameNumber), valueAt(tables.panningWidthMap, frameNumber)};
}

// Writes the window's view of every frame the input gives, until it ends or a stop is asked for;
// framesWritten counts them.
LoopEnd panFrames(cv::VideoCapture& input, cv::VideoWriter& output, const PanTables& tables,
                  long expectedFrames, int& framesWritten) {
    console::ProgressLine progress("Panning", expectedFrames);
    FrameReadAhead frames(input, kFramesDecodedAhead);
    cv::Mat frame;
    int frameNumber = 0;
    while (true) {
        // Taken between frames: every frame read so far is in the file, each exactly once.
        if (StopRequest::requested()) return LoopEnd::stopped;
        ++frameNumber;
        if (!frames.read(frame)) return LoopEnd::inputEnded;
        const auto pan = tables.panningTimeMap.find(frameNumber);
        if (pan != tables.panningTimeMap.end()) {
            startPan(cf, panAt(tables, frameNumber, pan->second),
                     cv::Size(static_cast<int>(dWidth), static_cast<int>(dHeight)),
                     static_cast<int>(initialY));
        }
        cf.update();
        output.write(cf.getAsMat(frame));
        ++framesWritten;
        progress.update(framesWritten);
    }
}

// Sizes the window for this run's output and input: it starts as large as the output, or as large as the
// input allows when upscaling lets it be smaller. False, after saying so, when no window fits the input.
bool fitWindow(const std::string& inputName, const PanOptions& options) {
    const cv::Size output = options.outputSize;
    if (output.width <= 0 || output.height <= 0) {
        std::cout << "ERROR: The output size " << output.width << "x" << output.height
                  << " is not a frame size." << std::endl;
        return false;
    }
    clippedWidth = output.width;
    clippedHeight = output.height;
    cf.setOutputSize(output.width, output.height);
    cf.setUpscaleAllowed(options.upscale);
    cf.setWidth(output.width);
    const int widest = cf.getMaximumWidth(static_cast<int>(dWidth), static_cast<int>(dHeight));
    const int narrowest = cf.getMinimumWidth();
    if (widest < narrowest) {
        std::cout << "ERROR: The input video \"" << inputName << "\" is " << dWidth << "x" << dHeight
                  << ", smaller than the " << narrowest << "x" << cf.heightFor(narrowest) << " pan window."
                  << std::endl;
        return false;
    }
    if (widest < output.width) {
        cf.setWidth(widest);
        if (!console::consoleOptions().quiet) {
            std::cerr << "The input video \"" << inputName << "\" is " << dWidth << "x" << dHeight
                      << ": the window starts at " << widest << "x" << cf.heightFor(widest)
                      << ", its view scaled up to " << output.width << "x" << output.height << "."
                      << std::endl;
        }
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
    PanOptions options;
    options.outputSize = cv::Size(static_cast<int>(clippedWidth), static_cast<int>(clippedHeight));
    return writeClippedVideo(stitchedVideoURL, outputVideoURL, roiFromTrackerFilename, options);
}

int writeClippedVideo(const std::string& stitchedVideoURL, const std::string& outputVideoURL,
                      const std::string& roiFromTrackerFilename, const PanOptions& options) {
    // The converter runs once the input is known: it plans at the input's frame rate and size.
    cv::VideoCapture input;
    if (!openInput(input, stitchedVideoURL)) return kPanFailed;

    dWidth = input.get(cv::CAP_PROP_FRAME_WIDTH);
    dHeight = input.get(cv::CAP_PROP_FRAME_HEIGHT);
    if (!fitWindow(stitchedVideoURL, options)) return kPanFailed;
    const cv::Size windowSize = options.outputSize;
    const FrameRateChoice rate = chooseFrameRate(stitchedVideoURL, input.get(cv::CAP_PROP_FPS), fps);
    fps = rate.fps;
    if (!rate.note.empty()) std::cerr << "Frame rate: " << rate.note << std::endl;

    PanTables tables;
    // The pan files are read in a child process, which must not start while decoder threads may hold
    // locks: the input is closed meanwhile and opened afresh for the frame loop.
    input.release();
    if (!makePanTables(roiFromTrackerFilename, options, tables)) return kPanFilesUnusable;
    if (!openInput(input, stitchedVideoURL)) return kPanFailed;
    const VideoLength length(input);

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
    const LoopEnd end = panFrames(input, output, tables, length.known() ? length.frames() : 0, framesWritten);
    if (end == LoopEnd::inputEnded)
        std::cout << "Error getting next frame. Probably no more frames. Processing will stop now."
                  << std::endl;
    if (end == LoopEnd::inputEnded && length.isStillPicture(framesWritten)) {
        std::cerr << "ERROR: " << stitchedVideoURL << " is a single picture, not a video; nothing was written"
                  << std::endl;
        return kPanFailed;
    }
    // A video without frames is no video: nothing is put under the output's name.
    const int level = video_levels::mpeg4SimpleProfileLevel(windowSize.width, windowSize.height, fps).level;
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

int panningExitStatus(int result) {
    switch (result) {
        case kPanFinished:
            return 0;
        case kPanStopped:
            return StopRequest::exitStatus();
        case kPanShortened:
            return kExitShortened;
        default:
            return kExitFailed;
    }
}
