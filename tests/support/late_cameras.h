#pragma once
// Cameras of the small sample scene started by hand: each one's video begins some frames into the scene,
// and, when asked, carries the scene's sound as its own microphone heard it (its own gain and its own
// noise, or silence). The videos are small MJPEG AVI files; the sound comes from FFmpeg's own sources.
#include <string>
#include <vector>

namespace testsupport {

struct LateCamera {
    int lateFrames = 0;   // the scene frame its video begins with
    double gain = 1;      // of the scene's sound in its track
    double ownNoise = 0;  // amplitude of the white noise only it hears
    bool silent = false;  // its track holds digital silence
};

struct LateCameraScene {
    std::vector<LateCamera> cameras;  // 2 to 4, left to right
    int frames = 48;                  // each video's length
    // The scene's own length: the subject crosses it from left to right in this many frames (at least
    // frames plus the latest start).
    int sceneFrames = 64;
    double fps = 25;
    bool sound = false;
};

// Writes directory/cameraN.avi (N from 1) and returns their paths in camera order; fails the test (with
// ADD_FAILURE) and returns fewer paths when a file cannot be made.
std::vector<std::string> writeLateCameras(const std::string& directory, const LateCameraScene& scene);

// The skip offsets those cameras need: the latest start less each camera's own.
std::vector<int> expectedOffsets(const LateCameraScene& scene);

}  // namespace testsupport
