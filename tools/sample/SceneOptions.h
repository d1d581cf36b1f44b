#pragma once

#include <string>

namespace sample {

// Which moving subject the scene shows.
enum class SubjectKind {
    Spotted,  // the tram-like body covered with spots, crossing once in the clip's length
    Walker,   // a person walking on the ground, in plain clothes
};

// How the walker moves along its row.
enum class SubjectPath {
    Crossing,        // enters at the left edge and walks out at the right
    BackAndForth,    // turns at each edge of the panorama
    StopAndGo,       // back and forth, pausing now and then
    LeaveAndReturn,  // walks out of the right edge, stays away a while and comes back
};

// What a synthetic sample scene looks like: its panorama, clip length, camera rig, subject and distractors.
struct SceneOptions {
    int width = 640, height = 360;  // panorama (scene) size in pixels
    int frames = 30;
    double fps = 25;
    int cameras = 3;  // 0 = none, else 2..4
    int cameraWidth = 320, cameraHeight = 240;
    double overlap = 0.3;  // share of a camera's width seen by its neighbour too
    unsigned seed = 1;

    SubjectKind subject = SubjectKind::Spotted;
    // The walker only: its box's share of the panorama's area in percent, speed in panorama pixels per
    // second, and path.
    double subjectAreaPercent = 4;
    double subjectSpeed = 250;
    SubjectPath path = SubjectPath::Crossing;

    // Distractors: movement and change that is not the subject.
    bool water = false;     // a rippling lake behind the subject's path
    bool foliage = false;   // bushes whose leaves sway in the wind
    bool drift = false;     // the light slowly brightens and darkens
    bool passerBy = false;  // a second, smaller and farther walker crossing back and forth
    double noise = -1;      // sensor noise in grey levels on every video; negative: 1.5 on cameras only
};

constexpr double kMinSubjectAreaPercent = 0.5, kMaxSubjectAreaPercent = 8;
constexpr double kMinSubjectSpeed = 50, kMaxSubjectSpeed = 1000;
constexpr double kMaxNoise = 40;
// The walker's box is this share of its height wide (the body and the arms; the striding feet may reach
// past it); the whole figure, feet to head, must fit within this share of the panorama's height.
constexpr double kWalkerWidthShare = 0.4;
constexpr double kMaxWalkerHeightShare = 0.9;

// The walker's height in panorama pixels for the box area the options ask for.
double walkerHeight(const SceneOptions& options);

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
