/*
 * Validates scene options by chaining small checks that each return an empty string for "no
 * problem" or a finished message. checkSceneOptions() runs them in a fixed order and returns at
 * the first non-empty result, so one message comes back even when several values are bad. The
 * panorama size is checked before the subject because the walker's height and row are computed
 * from it. The range tests on doubles are written as !(low <= value && value <= high), so that a
 * NaN, for which every comparison is false, is refused too.
 */
#include "scene_options.h"

#include <cmath>
#include <sstream>

namespace sample {
namespace {

// The range is tested before parity, so an odd value outside it is reported as out of range. With
// a minimum of 160, 159 gets the range message, 161 the even-size message and 162 an empty string.
std::string sizeProblem(const char* name, int value, int minimum) {
    std::ostringstream message;
    if (value < minimum || value > kMaxVideoSide) {
        message << "invalid " << name << " " << value << ": expected " << minimum << " to " << kMaxVideoSide;
    } else if (value % 2 != 0) {
        message << "invalid " << name << " " << value << ": video sizes must be even";
    }
    return message.str();
}

// An option counts as given when it differs from a default-constructed SceneOptions, so one set
// explicitly to its default value goes unnoticed. The exact comparison of doubles works because
// untouched fields hold the very same initial value.
bool walkerOptionsGiven(const SceneOptions& options) {
    const SceneOptions defaults;
    return options.subjectAreaPercent != defaults.subjectAreaPercent ||
           options.subjectSpeed != defaults.subjectSpeed || options.path != defaults.path ||
           options.subjectRow != defaults.subjectRow;
}

bool teamOptionsGiven(const SceneOptions& options) {
    const SceneOptions defaults;
    return options.players != defaults.players || options.playerAreaPercent != defaults.playerAreaPercent ||
           options.ball != defaults.ball;
}

// Options of the other scene kinds are refused rather than ignored, and before the team's own
// ranges are looked at.
std::string teamProblem(const SceneOptions& options) {
    std::ostringstream message;
    if (walkerOptionsGiven(options)) {
        return "--subject-area, --subject-speed, --path and --subject-row apply to --subject walker only";
    }
    if (options.water || options.foliage || options.passerBy) {
        return "--water, --foliage and --passer-by do not apply to --subject team";
    }
    if (options.players < kMinPlayers || options.players > kMaxPlayers) {
        message << "invalid --players " << options.players << ": expected " << kMinPlayers << " to "
                << kMaxPlayers;
    } else if (!(options.playerAreaPercent >= kMinPlayerAreaPercent &&
                 options.playerAreaPercent <= kMaxPlayerAreaPercent)) {
        message << "invalid --player-area " << options.playerAreaPercent << ": expected "
                << kMinPlayerAreaPercent << " to " << kMaxPlayerAreaPercent << " (percent of the panorama)";
    }
    return message.str();
}

std::string subjectProblem(const SceneOptions& options) {
    std::ostringstream message;
    if (options.subject != SubjectKind::Team && teamOptionsGiven(options)) {
        return "--players, --player-area and --ball apply to --subject team only";
    }
    if (options.subject == SubjectKind::Team) {
        message << teamProblem(options);
    } else if (options.subject == SubjectKind::Spotted) {
        // No range check is needed here: once this test passes, the walker's fields still hold
        // their defaults.
        if (walkerOptionsGiven(options)) {
            return "--subject-area, --subject-speed, --path and --subject-row apply to --subject walker only";
        }
    } else if (!(options.subjectAreaPercent >= kMinSubjectAreaPercent &&
                 options.subjectAreaPercent <= kMaxSubjectAreaPercent)) {
        message << "invalid --subject-area " << options.subjectAreaPercent << ": expected "
                << kMinSubjectAreaPercent << " to " << kMaxSubjectAreaPercent << " (percent of the panorama)";
    } else if (!(options.subjectSpeed >= kMinSubjectSpeed && options.subjectSpeed <= kMaxSubjectSpeed)) {
        message << "invalid --subject-speed " << options.subjectSpeed << ": expected " << kMinSubjectSpeed
                << " to " << kMaxSubjectSpeed << " (panorama pixels per second)";
    } else if (walkerHeight(options) > kMaxWalkerHeightShare * options.height) {
        // Depends on the panorama's shape as well as the percentage: 8 percent of 1920 x 360 gives
        // a height of about 371, over the limit of 0.9 * 360 = 324, while 8 percent of 640 x 360
        // gives about 214 and passes.
        message << "invalid --subject-area " << options.subjectAreaPercent << ": a walker that large is "
                << static_cast<int>(walkerHeight(options)) << " pixels tall, more than the panorama's "
                << options.height << " allow";
    } else if (walkerHeight(options) > walkerFeetRow(options) - kWalkerHeadroomShare * options.height) {
        // In a 640 x 360 panorama the high row is at 187.2 and the headroom takes 7.2, leaving 180
        // pixels: the 214 pixel walker of 8 percent is refused there but fits above the middle
        // row, which leaves 252.
        message << "invalid --subject-area " << options.subjectAreaPercent << ": a walker that large is "
                << static_cast<int>(walkerHeight(options)) << " pixels tall and does not fit above its row "
                << static_cast<int>(walkerFeetRow(options)) << " (choose a lower --subject-row)";
    }
    // Reached by all subject kinds, but an earlier message is kept. A negative noise is valid, as
    // it selects the default; NaN fails both comparisons and is refused.
    if (message.str().empty() && !(options.noise < 0 || options.noise <= kMaxNoise)) {
        message << "invalid --noise " << options.noise << ": expected 0 to " << kMaxNoise << " grey levels";
    }
    return message.str();
}

}  // namespace

double walkerFeetRow(const SceneOptions& options) {
    const double share = options.subjectRow == SubjectRow::High     ? kHighFeetRowShare
                         : options.subjectRow == SubjectRow::Middle ? kMiddleFeetRowShare
                                                                    : kLowFeetRowShare;
    return share * options.height;
}

// The box is kWalkerWidthShare * height wide, so its area is that share times the height squared,
// solved here for the height. The default 4 percent of 640 x 360 is 9216 square pixels, and
// sqrt(9216 / 0.4) is about 152.
double walkerHeight(const SceneOptions& options) {
    const double boxArea = options.subjectAreaPercent / 100 * options.width * options.height;
    return std::sqrt(boxArea / kWalkerWidthShare);
}

std::string checkSceneOptions(const SceneOptions& options) {
    std::ostringstream message;
    if (options.frames < 1 || options.frames > kMaxFrames) {
        message << "invalid --frames " << options.frames << ": expected 1 to " << kMaxFrames;
        return message.str();
    }
    if (!(options.fps > 0 && options.fps <= kMaxFps)) {
        message << "invalid --fps " << options.fps << ": expected more than 0 and at most " << kMaxFps;
        return message.str();
    }
    for (const std::string& problem : {sizeProblem("--width", options.width, kMinPanoramaWidth),
                                       sizeProblem("--height", options.height, kMinPanoramaHeight)}) {
        if (!problem.empty()) return problem;
    }
    const std::string subject = subjectProblem(options);
    if (!subject.empty()) return subject;
    // Exactly 0 means the field of view follows from the camera count, so it skips the range.
    if (options.rigFieldOfView != 0 &&
        !(options.rigFieldOfView >= kMinRigFieldOfView && options.rigFieldOfView <= kMaxRigFieldOfView)) {
        message << "invalid --rig-fov " << options.rigFieldOfView << ": expected " << kMinRigFieldOfView
                << " to " << kMaxRigFieldOfView << " degrees";
        return message.str();
    }
    // Without cameras their sizes and overlap go unchecked, whatever they hold.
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
