#include "main.h"

#include <string>

#include "console/QuietLibraries.h"
#include "panning/writeClippedVideo.h"
#include "stitching/stitching.h"
#include "tracking/Tracking.h"

int main(int /*argc*/, char** /*argv*/) {
    console::quietLibraries(false);
    std::string tracker_output_filename = "tracking_output.txt";
    std::string stitched_video_filename = "stitchedVideo.mp4";
    std::string panning_output_filename = "outputVideo.avi";
    // A failed stage must not look like a finished video to whoever runs this.
    return writeClippedVideo(stitched_video_filename, panning_output_filename, tracker_output_filename) == 0 ? 0 : 1;
}
