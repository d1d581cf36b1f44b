// scenecast-pan INPUT OUTPUT [TRACKER]: the panning stage on the given files.
#include <iostream>
#include <string>

#include "panning/writeClippedVideo.h"

namespace {
const char* const kDefaultTrackerFile = "tracking_output.txt";
const int kUsageError = 2;
const int kStageFailed = 1;
}  // namespace

int main(int argc, char** argv) {
    if (argc < 3 || argc > 4) {
        std::cout << "Usage: scenecast-pan INPUT_VIDEO OUTPUT_VIDEO [TRACKER_FILE (default "
                  << kDefaultTrackerFile << ")]" << std::endl;
        return kUsageError;
    }
    const std::string trackerFile = argc == 4 ? argv[3] : kDefaultTrackerFile;
    return writeClippedVideo(argv[1], argv[2], trackerFile) == 0 ? 0 : kStageFailed;
}
