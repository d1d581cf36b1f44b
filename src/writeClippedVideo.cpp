/*
 * Pans a 240x180 window across a video and writes what the window sees as a new video. Two YAML
 * files are first loaded into maps keyed by frame number: one says where to draw a marker, the
 * other where and how fast to pan. For each frame the loop draws the marker if one is listed,
 * starts a pan if one is listed, advances the window one step and writes its crop. The window and
 * the input size are file-level state, and the window is not put back to its starting position
 * between calls.
 */
#include "writeClippedVideo.h"

#include <unistd.h>

#include <iostream>
#include <map>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <string>

#include "panning/ClippedFrame.h"

// This unit keeps its own copies of the stage's settings, private to it, so that it can sit in one
// program with the current pan writer.
namespace {
double clippedWidth = 240;
double clippedHeight = 180;
double averageHeight = 148;
double dWidth = 0;
double dHeight = 0;
// The window starts centred on (400, 148), covering columns 280 to 519. The 25 is a starting frame
// rate, replaced by setFps() once the input is open.
ClippedFrame cf(400, static_cast<int>(averageHeight), static_cast<int>(clippedWidth),
                static_cast<int>(clippedHeight), 25);
std::string roiPointsFilename = "/home/user/Videos/initialROIDataOpenCV.yaml";
std::string panPointsFilename = "/home/user/Videos/panDataPointsOut.yaml";

const double kImplausibleFps = 100;
const double kFallbackFps = 25;
// The marker drawn where the tracker saw the subject: a thick anti-aliased dot at a fixed column.
const cv::Point kMarkerCentre(500, static_cast<int>(averageHeight));
// OpenCV frames hold blue first, so this is a strong blue with a little red.
const cv::Scalar kMarkerColour(255, 0, 50, 0);

// Walks the "panPoints" sequence of a pan file; false, after one line saying so, when the YAML reader
// rejects the file. A missing file has no entries. A copy of the current writer's reader rather than a
// shared one: this module is delivered linked with nothing but the window.
template <typename Visit>
bool forEachPanPoint(const std::string& fileName, Visit visit) {
    // F_OK tests existence only, so a file that exists but cannot be opened goes on to
    // FileStorage.
    if (access(fileName.c_str(), F_OK) != 0) return true;
    try {
        cv::FileStorage storage(fileName, cv::FileStorage::READ);
        if (!storage.isOpened()) return true;
        // A file without a "panPoints" node gives an empty sequence: visit is not called and the
        // result is still true.
        for (const cv::FileNode& entry : storage["panPoints"]) visit(entry);
    } catch (const cv::Exception& e) {
        std::cout << "WARNING: Ignoring the pan file \"" << fileName << "\": it cannot be read as YAML ("
                  << e.err << ")." << std::endl;
        return false;
    } catch (const std::exception& e) {
        // The reader throws std::length_error on an empty key, for one.
        std::cout << "WARNING: Ignoring the pan file \"" << fileName << "\": it cannot be read as YAML ("
                  << e.what() << ")." << std::endl;
        return false;
    }
    return true;
}

// Entries collect in a local map that is copied out only after a complete read, so a file that
// fails halfway leaves the caller's map as it was. A missing file counts as readable and gives an
// empty map.
void getROIPoints(std::map<int, int>& roiLocationMap) {
    std::map<int, int> locations;
    const bool readable = forEachPanPoint(roiPointsFilename, [&](const cv::FileNode& entry) {
        // When a frame is listed twice, the later entry replaces the earlier one.
        locations[static_cast<int>(entry["frame"])] = static_cast<int>(entry["location"]);
    });
    if (readable) roiLocationMap = locations;
}

// Both maps get their keys from the same entries and are handed over together, so a frame found in
// one is also in the other. The frame loop relies on this.
void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap) {
    std::map<int, float> times;
    std::map<int, int> locations;
    const bool readable = forEachPanPoint(panPointsFilename, [&](const cv::FileNode& entry) {
        const int frameStart = static_cast<int>(entry["frame_start"]);
        times[frameStart] = static_cast<float>(entry["seconds"]);
        locations[frameStart] = static_cast<int>(entry["location"]);
    });
    if (!readable) return;
    panningTimeMap = times;
    panningLocationMap = locations;
}
}  // namespace

int writeClippedVideo(char* stitchedVideoURL, char* outputVideoURL) {
    cv::VideoCapture input(stitchedVideoURL);
    if (!input.isOpened()) {
        std::cout << "ERROR: Cannot open the video stream" << std::endl;
        return -1;
    }

    std::map<int, int> roiLocationMap;
    std::map<int, float> panningTimeMap;
    std::map<int, int> panningLocationMap;
    getROIPoints(roiLocationMap);
    getPanningPoints(panningTimeMap, panningLocationMap);

    // Kept as doubles, as OpenCV returns them, and cast to int where the window needs whole
    // pixels.
    dWidth = input.get(cv::CAP_PROP_FRAME_WIDTH);
    dHeight = input.get(cv::CAP_PROP_FRAME_HEIGHT);
    double fps = input.get(cv::CAP_PROP_FPS);
    // The test is strict: 100 is kept, while 1000 is replaced by 25.
    if (fps > kImplausibleFps) {
        std::cout << "Frame rate of " << fps << " detected. Changing to 25." << std::endl;
        fps = kFallbackFps;
    }
    // The window counts in whole frames per second while the writer below gets the unrounded rate.
    // At 29.97 the window uses 29, so a one-second pan takes 29 frames.
    cf.setFps(static_cast<int>(fps));
    const int fourcc = cv::VideoWriter::fourcc('M', 'P', '4', 'S');
    std::cout << "Input Frame Size = " << dWidth << "x" << dHeight << std::endl;
    std::cout << "FPS: " << fps << std::endl;
    std::cout << "4cc: " << fourcc << std::endl;

    const cv::Size windowSize(static_cast<int>(clippedWidth), static_cast<int>(clippedHeight));
    // Checked before the writer is opened, so a refused input does not create or truncate the
    // output. The crop needs a frame at least as large as the window.
    if (dWidth < windowSize.width || dHeight < windowSize.height) {
        std::cout << "ERROR: The input video \"" << stitchedVideoURL << "\" is " << dWidth << "x" << dHeight
                  << ", smaller than the " << windowSize.width << "x" << windowSize.height << " pan window."
                  << std::endl;
        return -1;
    }
    // The size given here must equal the size of each crop, since the writer expects frames of one
    // fixed size.
    cv::VideoWriter output(outputVideoURL, fourcc, fps, windowSize, true);
    if (!output.isOpened()) {
        std::cout << "ERROR: Failed to open the video writing stream." << std::endl;
        return -1;
    }

    int frameNumber = 0;
    std::cout << "Writing the pan to the video and producing output..." << std::endl;
    cv::Mat frame;
    while (true) {
        // Counting before the read makes the first frame number 1, and the frame numbers in the
        // pan files are matched on that basis.
        ++frameNumber;
        // The only way out of the loop. A decoding error cannot be told from the end of the input,
        // so both return 0; the destructors close the input and the output.
        if (!input.read(frame)) {
            std::cout << "Error getting next frame. Probably no more frames. Processing will stop now."
                      << std::endl;
            return 0;
        }
        if (roiLocationMap.count(frameNumber) != 0) {
            // Only the presence of the frame number matters; the stored location is not used. The
            // dot is drawn on the full frame before cropping, so it shows only while the window
            // covers it.
            cv::circle(frame, kMarkerCentre, 2, kMarkerColour, 8, cv::LINE_AA, 0);
        }
        const auto pan = panningTimeMap.find(frameNumber);
        if (pan != panningTimeMap.end()) {
            int xval = panningLocationMap[frameNumber];
            int yval = static_cast<int>(averageHeight);
            // Changes xval and yval in place so that the pan ends where the whole window fits. A
            // location of 50 becomes 120, half the window's width.
            cf.snapToWithinBounds(xval, yval, static_cast<int>(dWidth), static_cast<int>(dHeight));
            std::cout << "Panning at frame: " << frameNumber << std::endl;
            cf.moveTo(xval, yval, static_cast<double>(pan->second));
        }
        // Runs after moveTo(), so a pan's first step already shows in the frame that starts it.
        cf.update();
        output.write(cf.getAsMat(frame));
    }
}
