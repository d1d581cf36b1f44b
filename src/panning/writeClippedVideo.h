#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <string>

#include "common/run_result.h"
#include "panning/ClippedFrame.h"
#include "panning/pan_run.h"

// The process-wide run of the panning stage, which the specified entry points below work on: set to its
// built-in values at program start and never reset, so a second run in the same process starts where the
// first one left the window.
extern PanRun processPanRun;

// The panning stage's fixed names for its process-wide settings, kept for its specified interface: each is
// the process-wide run's member of the same name (pan_run.h says what they mean).
extern double& clippedWidth;
extern double& clippedHeight;
extern double& initialX;
extern double& initialY;
extern double& fps;
extern double& dWidth;
extern double& dHeight;
extern ClippedFrame& cf;
extern std::string& roiPointsFilename;
extern std::string& panPointsFilename;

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

// Opens the input, runs the converter on the tracker output (telling it the input's frame rate and size
// and the output's size), reads the pan files, and writes the window's view of every input frame to
// outputVideoURL, aside first and under its name once whole. runPanStage does it for the given run,
// writeClippedVideo for the process-wide one.
int runPanStage(PanRun& run, const std::string& stitchedVideoURL, const std::string& outputVideoURL,
                const std::string& roiFromTrackerFilename);
int writeClippedVideo(std::string stitchedVideoURL, std::string outputVideoURL,
                      std::string roiFromTrackerFilename);
// How a run of the stage ended, from what it returned.
RunResult panningRunResult(int result);

// roiLocationMap[frame] = location for every entry of the ROI points file roiPointsFilename. A file that
// cannot be read is ignored with a warning on standard error.
void getROIPoints(std::map<int, int>& roiLocationMap);
// The pans of the pan points file panPointsFilename, by start frame; echoes every start frame on standard
// output.
void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap);

std::string intToString(int x);
