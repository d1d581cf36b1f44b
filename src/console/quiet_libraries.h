#pragma once

namespace console {

// Turns OpenCV's and FFmpeg's own log output off for this process, unless verbose. Call it first thing
// in main, before any video is opened: OpenCV's FFmpeg backend fixes FFmpeg's log level from its
// environment variable when it first starts. Log levels a user has set in the environment
// (OPENCV_LOG_LEVEL, OPENCV_FFMPEG_LOGLEVEL) are left as they are.
void quietLibraries(bool verbose);

}  // namespace console
