#include "main.h"

#include <string>

#include "common/file_names.h"
#include "common/stop_request.h"
#include "console/quiet_libraries.h"
#include "panning/writeClippedVideo.h"
#include "stitching/stitching.h"
#include "tracking/Tracking.h"

int main(int /*argc*/, char** /*argv*/) {
    const StopRequest stopRequest;
    console::quietLibraries(false);
    std::string tracker_output_filename = file_names::kTrackerFile;
    std::string stitched_video_filename = "stitchedVideo.mp4";
    std::string panning_output_filename = file_names::kPannedVideo;
    // The stage's result decides the status: a status of 0 must mean a whole panned video.
    return exitStatusOf(panningRunResult(
        writeClippedVideo(stitched_video_filename, panning_output_filename, tracker_output_filename)));
}
