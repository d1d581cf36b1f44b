#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "panning/ClippedFrame.h"

// The panning stage's settings: process-wide, set to their built-in values at program start and never
// reset, so a second run in the same process starts where the first one left the window.
extern double clippedWidth;   // window and output frame width, pixels
extern double clippedHeight;  // window and output frame height, pixels
extern double initialX;       // window centre x at program start
extern double initialY;       // window centre y at program start, and the y of every pan target
extern double fps;     // output rate and pan timing: the input's rate, or its true one (InputFrameRate.h)
extern double dWidth;  // frame size of the opened input
extern double dHeight;
extern ClippedFrame cf;  // the virtual camera window
extern std::string roiPointsFilename;
extern std::string panPointsFilename;

// Results of writeClippedVideo.
constexpr int kPanFinished = 0;
// The input or the output cannot be opened, the input is smaller than the window or gives no frame, or the
// output cannot be written (a full disk); the output's name keeps what it held.
constexpr int kPanFailed = -1;
// SIGINT or SIGTERM: every frame read so far is in the output, which is a whole, playable video.
constexpr int kPanStopped = -3;
// The input ended before the frame count its container gives; the output holds every frame read.
constexpr int kPanShortened = -4;
// The converter failed or its pan files cannot be used (missing, unreadable, or not from this run): then
// nothing is panned and no video is written.
constexpr int kPanFilesUnusable = -5;

// How the stage frames beyond what the pan files say.
struct PanOptions {
    // The size of every output frame; the window starts at this size and keeps its aspect when it zooms.
    cv::Size outputSize{800, 600};
    // Whether the window may be narrower than the output (down to 1/1.5 of it), its view scaled up.
    bool upscale = false;
};

// Opens the input, runs the converter on the tracker output (telling it the input's frame rate and size
// and the output's size), reads the pan files, and writes the window's view of every input frame to
// outputVideoURL, aside first and under its name once whole.
int writeClippedVideo(std::string stitchedVideoURL, std::string outputVideoURL,
                      std::string roiFromTrackerFilename);
int writeClippedVideo(const std::string& stitchedVideoURL, const std::string& outputVideoURL,
                      const std::string& roiFromTrackerFilename, const PanOptions& options);
// The exit status of a program that ran the stage: 0 finished, 1 failed, 4 shortened, 130 / 143 stopped
// by SIGINT / SIGTERM.
int panningExitStatus(int result);

// roiLocationMap[frame] = location for every entry of the ROI points file. A file that cannot be read is
// ignored with a warning on standard error.
void getROIPoints(std::map<int, int>& roiLocationMap);
// The pans of the pan points file, by start frame; echoes every start frame on standard output.
void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap);

// The pan files' contents, by frame. A pan's target y ("location_y") and width ("width") are optional keys:
// their maps hold only the pans that give them (of two entries for one frame the later one wins, with or
// without the key).
struct PanTables {
    std::map<int, int> roiLocationMap;
    std::map<int, float> panningTimeMap;
    std::map<int, int> panningLocationMap;
    std::map<int, int> panningLocationYMap;
    std::map<int, int> panningWidthMap;
};
// The pan points file's pans with their optional keys; echoes every start frame.
void getPanningPoints(PanTables& tables);

std::string intToString(int x);
