#pragma once

#include <string>

namespace sample {

// Which moving subject the scene shows.
enum class SubjectKind {
    Spotted,  // the tram-like body covered with spots, crossing once in the clip's length
    Walker,   // a person walking on the ground, in plain clothes
    Team,     // players of two teams running over a pitch seen from a stand
};

// Where the walker walks: the row of its soles, low (near the viewer, the default), middle or high (far
// off, near the horizon).
enum class SubjectRow { Low, Middle, High };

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
    SubjectRow subjectRow = SubjectRow::Low;

    // The team only: how many players, the box of a player in the middle of the pitch as a share of the
    // panorama's area in percent (nearer players are larger, farther ones smaller), and a ball.
    int players = 16;
    double playerAreaPercent = 0.05;
    bool ball = false;
    // The rig's joint horizontal field of view in degrees; 0: by camera count (90, 110, 125).
    double rigFieldOfView = 0;

    // Distractors: movement and change that is not the subject.
    bool water = false;     // a rippling lake behind the subject's path
    bool foliage = false;   // bushes whose leaves sway in the wind
    bool drift = false;     // the light slowly brightens and darkens
    bool passerBy = false;  // a second, smaller and farther walker crossing back and forth
    double noise = -1;      // sensor noise in grey levels on every video; negative: 1.5 on cameras only
};

constexpr double kMinSubjectAreaPercent = 0.5, kMaxSubjectAreaPercent = 8;
constexpr int kMinPlayers = 2, kMaxPlayers = 22;
constexpr double kMinPlayerAreaPercent = 0.02, kMaxPlayerAreaPercent = 3;
constexpr double kMinRigFieldOfView = 30, kMaxRigFieldOfView = 150;
constexpr double kMinSubjectSpeed = 50, kMaxSubjectSpeed = 1000;
constexpr double kMaxNoise = 40;
// The walker's box is this share of its height wide (the body and the arms; the striding feet may reach
// past it); the whole figure, feet to head, must fit within this share of the panorama's height.
constexpr double kWalkerWidthShare = 0.4;
constexpr double kMaxWalkerHeightShare = 0.9;
// The rows of the walker's soles, as shares of the panorama's height (high: just below the horizon), and
// the room it keeps above its head.
constexpr double kLowFeetRowShare = 0.93, kMiddleFeetRowShare = 0.72, kHighFeetRowShare = 0.52;
constexpr double kWalkerHeadroomShare = 0.02;

// The walker's height in panorama pixels for the box area the options ask for.
double walkerHeight(const SceneOptions& options);
// The row of the walker's soles in panorama pixels for its --subject-row.
double walkerFeetRow(const SceneOptions& options);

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
