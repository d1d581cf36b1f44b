#pragma once

#include <string>

namespace sample {

// What a synthetic sample scene looks like: its panorama, clip length and camera rig.
struct SceneOptions {
    int width = 640, height = 360;  // panorama (scene) size in pixels
    int frames = 30;
    double fps = 25;
    int cameras = 3;  // 0 = none, else 2..4
    int cameraWidth = 320, cameraHeight = 240;
    double overlap = 0.3;  // share of a camera's width seen by its neighbour too
    unsigned seed = 1;
};

// Limits the generator accepts. Video sizes must be even: the video writer truncates odd sizes and then
// silently drops every frame of the original size.
constexpr int kMinPanoramaWidth = 160, kMinPanoramaHeight = 120;
constexpr int kMinCameraWidth = 64, kMinCameraHeight = 48;
constexpr int kMaxVideoSide = 8192;
constexpr int kMinCameras = 2, kMaxCameras = 4;
constexpr int kMaxFrames = 100000;
constexpr double kMaxFps = 1000;

// Empty when the options are usable, else one line naming the first bad value and what is expected.
std::string checkSceneOptions(const SceneOptions& options);

}  // namespace sample
