#include "console/quiet_libraries.h"

#include <cstdlib>
#include <cstring>
#include <opencv2/core/utils/logger.hpp>

extern "C" {
#include <libavutil/log.h>
}

namespace console {
namespace {
bool environmentIs(const char* name, const char* value) {
    const char* actual = std::getenv(name);
    return actual != nullptr && std::strcmp(actual, value) == 0;
}

// A level the user chose wins; an empty variable is no choice.
void setUnlessChosen(const char* name, const char* value) {
    const char* actual = std::getenv(name);
    if (actual == nullptr || *actual == '\0') setenv(name, value, 1);
}
}  // namespace

void quietLibraries(bool verbose) {
    if (verbose) return;
    setUnlessChosen("OPENCV_LOG_LEVEL", "SILENT");
    setUnlessChosen("OPENCV_FFMPEG_LOGLEVEL", "-8");  // AV_LOG_QUIET
    if (environmentIs("OPENCV_LOG_LEVEL", "SILENT")) {
        cv::utils::logging::setLogLevel(cv::utils::logging::LOG_LEVEL_SILENT);
    }
    // Our own FFmpeg writers use the same library; its level is process-wide.
    if (environmentIs("OPENCV_FFMPEG_LOGLEVEL", "-8")) av_log_set_level(AV_LOG_QUIET);
}

}  // namespace console
