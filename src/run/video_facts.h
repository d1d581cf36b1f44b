#pragma once

#include <string>

// What a written video holds, read back from the file itself rather than taken from whoever wrote it:
// the frame count is the number of video packets in the container, the duration spans their timestamps.
struct VideoFacts {
    std::string error;  // empty when the file was read
    int width = 0;
    int height = 0;
    long frames = 0;
    double fps = 0;            // the stream's average rate, or its base rate when the container gives none
    double seconds = 0;        // from the first timestamp to the end of the last frame
    double soundSeconds = -1;  // the same for the sound track's packets; -1 without sound
};

VideoFacts readVideoFacts(const std::string& fileName);
