// Cameras started by hand, stitched: each camera's leading frames are skipped by its start offset (found,
// set in stitching.ini or given with --offsets), and the run says which and records them beside the
// panorama.
#include <gtest/gtest.h>

#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "late_cameras.h"
#include "stitch_program.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::LateCameraScene;
using testsupport::TempDirectory;

// Each camera's "offsetFrames" in the first calibration of the layout file, and each one's "from" in its
// "startOffsets".
struct RecordedOffsets {
    std::vector<int> frames;
    std::vector<std::string> from;
};

RecordedOffsets recordedOffsets(const std::string& layoutFile) {
    RecordedOffsets recorded;
    cv::FileStorage storage(layoutFile, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    for (const cv::FileNode& camera : storage["calibrations"][0]["cameras"])
        recorded.frames.push_back(static_cast<int>(camera["offsetFrames"]));
    for (const cv::FileNode& camera : storage["startOffsets"])
        recorded.from.push_back(static_cast<std::string>(camera["from"]));
    return recorded;
}

// The frames of the video at path from `first` on, as decoded, into a lossless copy at `copy`.
bool copyFrom(const std::string& path, int first, const std::string& copy) {
    const std::vector<cv::Mat> frames = testsupport::readAllFrames(path);
    if (static_cast<int>(frames.size()) <= first) return false;
    cv::VideoWriter writer(copy, cv::VideoWriter::fourcc('F', 'F', 'V', '1'), 25, frames[0].size(), true);
    if (!writer.isOpened()) return false;
    for (size_t k = static_cast<size_t>(first); k < frames.size(); ++k) writer << frames[k];
    return true;
}

bool sameFrames(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
    if (a.size() != b.size()) return false;
    for (size_t k = 0; k < a.size(); ++k)
        if (a[k].size() != b[k].size() || cv::norm(a[k], b[k], cv::NORM_INF) != 0) return false;
    return true;
}

// Without sound, from the movement: the panorama is the one of cameras that all started together, frame
// for frame, and ends with the camera that has the fewest frames left.
TEST(StartOffsetsInARun, CamerasStartedLateAreFoundSkippedAndRecordedGivingTheSynchronisedPanorama) {
    TempDirectory late;
    LateCameraScene scene;
    scene.cameras = {{0}, {7}, {13}};
    const std::vector<std::string> lateCameras = writeLateCameras(late.path(), scene);
    ASSERT_EQ(lateCameras.size(), 3u);
    // The same cameras had they started at one moment: each video begins with the scene's frame 13.
    std::vector<std::string> togetherCameras;
    for (int j = 0; j < 3; ++j) {
        togetherCameras.push_back(late.file("together" + std::to_string(j + 1) + ".avi"));
        ASSERT_TRUE(copyFrom(lateCameras[j], 13 - scene.cameras[j].lateFrames, togetherCameras.back()));
    }

    const TempDirectory work, reference;
    const StitchRun run = runStitchProgram(work.path(), lateCameras);
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_EQ(linesStartingWith(run.errors, "Start offsets").size(), 1u) << run.errors;
    EXPECT_NE(
        run.errors.find("Start offsets (frames skipped at each camera's start): video #1 13 (movement, "),
        std::string::npos)
        << run.errors;
    EXPECT_NE(
        run.errors.find(lateCameras[0] +
                        ": has 35 frames after the 13 skipped at its start, fewer than the other inputs: "
                        "the panorama ends after 35 frame sets."),
        std::string::npos)
        << run.errors;
    const RecordedOffsets recorded = recordedOffsets(work.file("stitchedVideo.layout.json"));
    EXPECT_EQ(recorded.frames, (std::vector<int>{13, 6, 0}));
    EXPECT_EQ(recorded.from, (std::vector<std::string>{"movement", "movement", "movement"}));

    const StitchRun synchronisedRun = runStitchProgram(
        reference.path(), {"--offsets", "0", togetherCameras[0], togetherCameras[1], togetherCameras[2]});
    ASSERT_EQ(synchronisedRun.exitStatus, 0) << synchronisedRun.output << synchronisedRun.errors;
    const std::vector<cv::Mat> stitched = testsupport::readAllFrames(work.file("stitchedVideo.mpeg"));
    EXPECT_EQ(stitched.size(), 35u);
    EXPECT_TRUE(sameFrames(stitched, testsupport::readAllFrames(reference.file("stitchedVideo.mpeg"))));
}

// SyncOffsets in stitching.ini, and --offsets over it: the frames skipped are the ones given, the others
// as before; a list that does not fit the inputs is refused.
TEST(StartOffsetsInARun, TheSettingAndTheCommandLineGiveTheOffsetsAndTheCommandLineWins) {
    TempDirectory clips;
    LateCameraScene scene;
    scene.cameras = {{0}, {0}, {0}};
    scene.frames = 10;
    scene.sceneFrames = 10;
    const std::vector<std::string> cameras = writeLateCameras(clips.path(), scene);
    ASSERT_EQ(cameras.size(), 3u);
    struct Case {
        std::string settingsLine;
        std::vector<std::string> options;
        int exitStatus;
        std::vector<int> recorded;  // "offsetFrames" of the layout file
        size_t frameSets;
        std::string says;  // on standard output or error
    };
    const std::vector<Case> cases = {
        {"SyncOffsets = 2, 0, 1", {}, 0, {2, 0, 1}, 8, "Setting SyncOffsets to: 2, 0, 1."},
        {"SyncOffsets = 2, 0, 1",
         {"--offsets", "0,3,0"},
         0,
         {0, 3, 0},
         7,
         "Start offsets (frames skipped at each camera's start): video #1 0 (setting), #2 3 (setting), #3 0 "
         "(setting)."},
        {"SyncOffsets = 0", {}, 0, {0, 0, 0}, 10, "Start offsets are not looked for (SyncOffsets = 0)"},
        {"SyncOffsets = 0, 12, 0",
         {},
         1,
         {},
         0,
         "its start offset of 12 frames leaves none of its 10 frames"},
        {"", {"--offsets", "1,2"}, 2, {}, 0, "--offsets 1,2: expected 3 whole numbers of frames"},
        {"", {"--offsets", "1,-2,0"}, 2, {}, 0, "--offsets 1,-2,0: expected 3 whole numbers of frames"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settingsLine + " " + (c.options.empty() ? "" : c.options[1]));
        TempDirectory work;
        testsupport::writeTextFile(work.file("stitching.ini"), c.settingsLine + "\n");
        std::vector<std::string> arguments = c.options;
        arguments.insert(arguments.end(), cameras.begin(), cameras.end());
        const StitchRun run = runStitchProgram(work.path(), arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << run.output << run.errors;
        EXPECT_NE((run.output + run.errors).find(c.says), std::string::npos) << run.output << run.errors;
        if (c.exitStatus != 0) continue;
        EXPECT_EQ(recordedOffsets(work.file("stitchedVideo.layout.json")).frames, c.recorded);
        EXPECT_EQ(testsupport::readAllFrames(work.file("stitchedVideo.mpeg")).size(), c.frameSets);
    }
}

}  // namespace
