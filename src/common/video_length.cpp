#include "common/video_length.h"

namespace {
// Rates at or above this are clock rates of the container, not frame rates; the count then comes from the
// same clock and is no frame count either.
constexpr double kImplausibleFps = 100;
// Containers without a count report a huge negative one; anything past this is not a count either.
constexpr double kImplausibleCount = 1e9;
}  // namespace

VideoLength::VideoLength(cv::VideoCapture& capture) {
    const double count = capture.get(cv::CAP_PROP_FRAME_COUNT);
    const double fps = capture.get(cv::CAP_PROP_FPS);
    countGiven = count >= 0;
    if (fps > 0 && fps < kImplausibleFps && count >= 1 && count < kImplausibleCount)
        expectedFrames = static_cast<int>(count);
}

std::string VideoLength::shortfall(const std::string& file, int framesRead) const {
    if (!known() || framesRead >= expectedFrames) return "";
    return file + ": " + std::to_string(framesRead) + " of the " + std::to_string(expectedFrames) +
           " frames its container gives can be read; from frame " + std::to_string(framesRead) +
           " (counted from 0) on, frames are missing: the file ends early or a frame cannot be decoded";
}

bool holdsFrames(const std::string& file, int frames) {
    cv::VideoCapture capture(file);
    if (!capture.isOpened()) return false;
    const VideoLength length(capture);
    if (length.frames() != frames) return false;
    cv::Mat last;
    return capture.set(cv::CAP_PROP_POS_FRAMES, frames - 1) && capture.read(last) && !last.empty();
}
