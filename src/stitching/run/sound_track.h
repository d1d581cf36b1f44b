#pragma once
// The beginning of a recording's sound, read with FFmpeg's libraries to find when each camera started
// (start_offsets.h): one channel at a low, fixed rate is all a correlation of the tracks needs, and a few
// tens of seconds decode in milliseconds.
#include <string>
#include <vector>

struct SoundTrack {
    std::vector<float> samples;  // the channels mixed to one, sampleRate per second
    int sampleRate = 0;
    // When the first sample sounds, in seconds after the video's first frame (negative: before it).
    double startSeconds = 0;
    // Empty when the sound was read; else why there is none ("has no sound", ...).
    std::string problem;

    bool read() const { return problem.empty() && !samples.empty(); }
};

// At most the first `seconds` of the file's main sound stream, resampled to `sampleRate`. A file without
// sound, or whose sound cannot be decoded, gives a track with its problem and no samples.
SoundTrack readSoundTrack(const std::string& path, double seconds, int sampleRate);
