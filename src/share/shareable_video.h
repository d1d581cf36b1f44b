#pragma once
// A video to hand on, made from one of ours (the panned outputVideo.avi, or the panorama
// stitchedVideo.mpeg) frame for frame at its rate: H.264 by libx264 in yuv420p, stating the level its size
// and rate need (video_levels.h) and kept within that level's bit rate, a key frame every two seconds, in
// an MP4 whose index comes before the pictures ("faststart": a player starts and seeks before the whole
// file has arrived), with the sound of one camera cut to the video's frames (sound_track.h).
#include <functional>
#include <string>

namespace share {

struct ShareRequest {
    std::string video;      // the video to convert
    std::string output;     // the MP4; replaced only once the new one is whole
    std::string soundFile;  // the camera whose sound goes with the pictures; empty for none
    int skipFrames = 0;     // that camera's frames before the one the video's first frame shows
};

struct ShareSettings {
    // libx264's constant quality. At 20 with the "veryfast" preset an 800x600 pan is 42 dB from our
    // MPEG-4 pictures at about 2 Mbit/s, in 12 ms of one core a frame; "medium" gains 1.3 dB at 2.3
    // times the time, which a whole job would pay once more for every frame it pans.
    double quality = 20;
    std::string preset = "veryfast";
    double keyFrameSeconds = 2;  // how far back a seek decodes at most
    int soundBitsPerChannel = 64000;
};

struct ShareResult {
    std::string error;     // empty when the MP4 was written
    bool stopped = false;  // a stop was asked for (SIGINT, SIGTERM): nothing was written
    int frames = 0;
    int width = 0, height = 0;
    double fps = 0;
    int levelIdc = 0;       // the H.264 level stated, 10 x the level
    bool levelFits = true;  // false when the picture exceeds every level
    bool withSound = false;
    double soundStart = 0;  // seconds into the sound file's clock where the sound starts
};

// Writes the MP4. progress, when given, is called with the count of frames converted so far.
ShareResult makeShareableVideo(const ShareRequest& request, const std::function<void(int)>& progress = {},
                               const ShareSettings& settings = {});

}  // namespace share
