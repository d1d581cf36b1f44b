#pragma once

#include <string>
#include <vector>

#include "tracking/tracker_line.h"

// The files a whole job leaves in its output directory, under the names the stages use, and readers
// for the two text results that the summary and the pictures draw on.
namespace outputs {

extern const char* const kStitchedVideo;
extern const char* const kTrackerFile;
// The tracker's regions side file beside kTrackerFile.
extern const char* const kRegionsFile;
extern const char* const kRoiPoints;
extern const char* const kPanPoints;
extern const char* const kPannedVideo;
// The panned video and, when asked for, the panorama as MP4 files with sound, to hand on. The panorama's
// is not stitchedVideo.mp4: that is the name the panning stage's own entry reads, and a demo links the
// MPEG panorama there.
extern const char* const kShareableVideo;
extern const char* const kShareablePanorama;
extern const char* const kStitchingSettings;
extern const char* const kTrackingSettings;
extern const char* const kStitchLog;
extern const char* const kTrackLog;
extern const char* const kPanLog;
extern const char* const kShareLog;
extern const char* const kPanoramaShareLog;
extern const char* const kPreviewPicture;
extern const char* const kPathPicture;
extern const char* const kContactPicture;

// Every file above: what a new run in the same directory removes first, so that nothing of an earlier
// run can pass for this one's.
std::vector<std::string> everyOutput();

using ::TrackerLine;
// The lines of a tracker file; a line in neither form is skipped. Empty when the file cannot be read.
std::vector<TrackerLine> readTrackerLines(const std::string& fileName);

// One pan of panDataPointsOut.yaml, in the panning stage's frame numbers (the first frame is 1).
struct PanPoint {
    int frameStart = 0;
    double seconds = 0;
    int location = 0;  // the window centre's target x
};
// The pans in start order; empty when the file is missing or unreadable.
std::vector<PanPoint> readPanPoints(const std::string& fileName);

}  // namespace outputs
