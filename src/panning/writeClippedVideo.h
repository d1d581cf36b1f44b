#pragma once

#include <map>
#include <string>

#include "panning/ClippedFrame.h"

// The panning stage's settings: process-wide, set to their built-in values at program start and never
// reset, so a second run in the same process starts where the first one left the window.
extern double clippedWidth;   // window and output frame width, pixels
extern double clippedHeight;  // window and output frame height, pixels
extern double initialX;       // window centre x at program start
extern double initialY;       // window centre y at program start, and the y of every pan target
extern double fps;            // output rate and pan timing: the input's rate, or its true one (InputFrameRate.h)
extern double dWidth;         // frame size of the opened input
extern double dHeight;
extern ClippedFrame cf;  // the virtual camera window
extern std::string roiPointsFilename;
extern std::string panPointsFilename;

// What writeClippedVideo returns when the converter failed or its pan files cannot be used (missing,
// unreadable, or not from this run): then nothing is panned and no video is written.
constexpr int kPanFilesUnusable = -3;

// Opens the input, runs the converter on the tracker output (telling it the input's frame rate and size),
// reads the pan files, and writes the window's view of every input frame to outputVideoURL. Returns 0
// when the input was read to its end, -1 when the input cannot be opened, is smaller than the window, or
// the output cannot be opened, kPanFilesUnusable when there are no pans of this run to apply.
int writeClippedVideo(std::string stitchedVideoURL, std::string outputVideoURL,
                      std::string roiFromTrackerFilename);

// roiLocationMap[frame] = location for every entry of the ROI points file. A file that cannot be read is
// ignored with a warning on standard error.
void getROIPoints(std::map<int, int>& roiLocationMap);
// The pans of the pan points file, by start frame; echoes every start frame on standard output.
void getPanningPoints(std::map<int, float>& panningTimeMap, std::map<int, int>& panningLocationMap);

std::string intToString(int x);
