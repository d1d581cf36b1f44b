/*
 * Renders one video per camera from a single shared scene, each starting at that camera's own
 * frame, and optionally has ffmpeg add a matching sound track. Picture and sound are both shifted
 * by the same lateFrames, so the offset between two cameras is the same in either. The expected
 * offsets are computed from those same numbers, without reading the files.
 */
#include "late_cameras.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <opencv2/videoio.hpp>

#include "media_tools.h"
#include "sample_scene.h"
#include "stitch_program.h"

namespace testsupport {

namespace {

constexpr int kSoundRate = 16000;
constexpr double kSceneSoundAmplitude = 0.4;

std::string seconds(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.6f", value);
    return text;
}

// The scene's sound (pink noise, one seed for every camera) from the camera's start, at its gain, mixed
// with white noise of its own.
std::string soundGraph(const LateCameraScene& scene, const LateCamera& camera, int index) {
    const std::string length = seconds(scene.frames / scene.fps);
    // A silent camera still gets a track, as long as its video.
    if (camera.silent)
        return "anullsrc=r=" + std::to_string(kSoundRate) + ":cl=mono,atrim=duration=" + length + "[a]";
    const std::string rate = std::to_string(kSoundRate);
    // The shared seed makes the pink noise identical for all cameras, and the trim starts it where
    // the video starts: 10 frames late at 25 fps is 0.4 s in. The source runs a second past the
    // scene so that the trim does not run short. asetpts moves the trimmed part back to time zero,
    // to line up with the camera's own noise, whose seed differs by index. normalize=0 stops amix
    // from scaling its inputs down, which would alter the gains.
    return "anoisesrc=r=" + rate + ":c=pink:seed=7:a=" + seconds(kSceneSoundAmplitude) +
           ":d=" + seconds(scene.sceneFrames / scene.fps + 1) +
           ",atrim=start=" + seconds(camera.lateFrames / scene.fps) + ":duration=" + length +
           ",asetpts=PTS-STARTPTS,volume=" + seconds(camera.gain) + "[scene];" + "anoisesrc=r=" + rate +
           ":c=white:seed=" + std::to_string(100 + index) + ":a=" + seconds(camera.ownNoise) +
           ":d=" + length + "[own];[scene][own]amix=inputs=2:normalize=0,atrim=duration=" + length + "[a]";
}

bool writeVideo(const std::string& path, const sample::SampleScene& scene, int camera, int first, int frames,
                double fps) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps,
                           cv::Size(scene.options().cameraWidth, scene.options().cameraHeight), true);
    if (!writer.isOpened()) return false;
    // k counts scene frames, so a late camera's first picture is the scene's frame number first.
    // The writer closes the file when it goes out of scope, before ffmpeg reads it.
    for (int k = first; k < first + frames; ++k) writer << scene.cameraFrame(camera, k);
    return true;
}

}  // namespace

std::vector<std::string> writeLateCameras(const std::string& directory, const LateCameraScene& scene) {
    sample::SceneOptions options = smallStitchScene(scene.sceneFrames, scene.fps);
    options.cameras = static_cast<int>(scene.cameras.size());
    const sample::SampleScene rendered(options);
    std::vector<std::string> paths;
    for (size_t j = 0; j < scene.cameras.size(); ++j) {
        const LateCamera& camera = scene.cameras[j];
        const std::string path = directory + "/camera" + std::to_string(j + 1) + ".avi";
        // With sound, the picture goes to an intermediate file, because ffmpeg cannot write the
        // file it is reading.
        const std::string video =
            scene.sound ? directory + "/picture" + std::to_string(j + 1) + ".avi" : path;
        // The range is checked before anything is written: with 48 frames from a 64-frame scene, a
        // start of 16 just fits and 17 fails.
        if (camera.lateFrames + scene.frames > scene.sceneFrames ||
            !writeVideo(video, rendered, static_cast<int>(j), camera.lateFrames, scene.frames, scene.fps)) {
            ADD_FAILURE() << "cannot write " << video;
            return paths;
        }
        if (scene.sound) {
            const ProgramRun muxed =
                runTool("ffmpeg", {"-loglevel", "error", "-y", "-i", video, "-filter_complex",
                                   soundGraph(scene, camera, static_cast<int>(j)), "-map", "0:v", "-map",
                                   "[a]", "-c:v", "copy", "-c:a", "pcm_s16le", path});
            // Removed before the exit code is checked, so the intermediate file goes whether or
            // not the muxing worked.
            std::remove(video.c_str());
            if (muxed.exitCode != 0) {
                ADD_FAILURE() << "cannot add the sound to " << path << ": " << muxed.err;
                return paths;
            }
        }
        paths.push_back(path);
    }
    return paths;
}

std::vector<int> expectedOffsets(const LateCameraScene& scene) {
    int latest = 0;
    for (const LateCamera& camera : scene.cameras) latest = std::max(latest, camera.lateFrames);
    std::vector<int> offsets;
    // Starts of 0, 5 and 3 give offsets 5, 0 and 2: the last camera to start skips nothing, and
    // the others skip up to its first scene frame.
    for (const LateCamera& camera : scene.cameras) offsets.push_back(latest - camera.lateFrames);
    return offsets;
}

}  // namespace testsupport
