#pragma once
// Camera clips with a known sound event, and what a test reads back from a written MP4: its sound as
// samples, the time of a beep in it, the order of its top-level boxes. Made and read with the FFmpeg
// tools (lavfi's sources), so a clip costs a fraction of a second.
#include <string>
#include <vector>

namespace testsupport {

// Sound for a clip: silence with one 1 kHz beep of 0.1 s beginning beepAt seconds into the sound track,
// which itself starts soundDelay seconds after the pictures.
struct Beep {
    double beepAt = 1.0;
    double soundSeconds = 3.0;
    double soundDelay = 0.0;
};

// A small test-pattern camera clip (H.264 in an MP4) of the given length at fps, with the beep's sound
// track, or with no sound at all when beep is nullptr. False when ffmpeg fails.
bool writeCameraClip(const std::string& path, double seconds, int fps, const Beep* beep);

// The pictures of video with the beep's sound added (the pictures copied as they are).
bool addBeepSound(const std::string& video, const std::string& output, const Beep& beep);

// The sound of a file, mixed to one channel at sampleRate; empty when it has none.
std::vector<float> decodedSound(const std::string& path, int sampleRate);

// When the first beep starts in samples (seconds from the first sample), -1 when there is none.
double beepStart(const std::vector<float>& samples, int sampleRate);

// The types of the top-level boxes of an MP4 file, in file order ("ftyp", "moov", "mdat").
std::vector<std::string> topLevelBoxes(const std::string& path);

}  // namespace testsupport
