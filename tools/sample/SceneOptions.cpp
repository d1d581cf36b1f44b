/*
 * Checks scene options in a fixed order: clip length and rate, panorama size, then the camera rig.
 * The first check that fails decides the returned line, so a caller reports one problem at a time.
 * The camera checks come last because a scene without cameras leaves before them.
 */
#include "SceneOptions.h"

#include <cmath>
#include <sstream>

namespace sample {
namespace {

// Range is tested before parity: for a minimum of 160, 161 is refused as odd, but 8193 as out of
// range. An empty result means the size is usable.
std::string sizeProblem(const char* name, int value, int minimum) {
    std::ostringstream message;
    if (value < minimum || value > kMaxVideoSide) {
        message << "invalid " << name << " " << value << ": expected " << minimum << " to " << kMaxVideoSide;
    } else if (value % 2 != 0) {
        message << "invalid " << name << " " << value << ": video sizes must be even";
    }
    return message.str();
}

}  // namespace

std::string checkSceneOptions(const SceneOptions& options) {
    std::ostringstream message;
    if (options.frames < 1 || options.frames > kMaxFrames) {
        message << "invalid --frames " << options.frames << ": expected 1 to " << kMaxFrames;
        return message.str();
    }
    // The negated form also refuses NaN, for which both comparisons are false.
    if (!(options.fps > 0 && options.fps <= kMaxFps)) {
        message << "invalid --fps " << options.fps << ": expected more than 0 and at most " << kMaxFps;
        return message.str();
    }
    for (const std::string& problem : {sizeProblem("--width", options.width, kMinPanoramaWidth),
                                       sizeProblem("--height", options.height, kMinPanoramaHeight)}) {
        if (!problem.empty()) return problem;
    }
    // With no cameras, their sizes and overlap are not looked at, so an odd --camera-width does no
    // harm here.
    if (options.cameras == 0) return "";
    if (options.cameras < kMinCameras || options.cameras > kMaxCameras) {
        message << "invalid --cameras " << options.cameras << ": expected 0 or " << kMinCameras << " to "
                << kMaxCameras;
        return message.str();
    }
    for (const std::string& problem :
         {sizeProblem("--camera-width", options.cameraWidth, kMinCameraWidth),
          sizeProblem("--camera-height", options.cameraHeight, kMinCameraHeight)}) {
        if (!problem.empty()) return problem;
    }
    if (!(options.overlap > 0 && options.overlap < 0.9)) {
        message << "invalid --overlap " << options.overlap << ": expected more than 0 and less than 0.9";
        return message.str();
    }
    return "";
}

}  // namespace sample
