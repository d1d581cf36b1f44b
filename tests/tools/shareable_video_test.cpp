// scenecast-share as a user runs it: an MP4 that players take (H.264, yuv420p, the level it needs, its
// index first, seekable) with a camera's sound cut to the video's frames, and clear refusals.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <string>
#include <vector>

#include "media_tools.h"
#include "program_run.h"
#include "sound_clips.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDirectory;

const std::string kShareProgram = SCENECAST_SHARE_PROGRAM;
constexpr int kFps = 25;
constexpr int kFrames = 50;
constexpr double kVideoSeconds = static_cast<double>(kFrames) / kFps;
constexpr int kSoundRate = 8000;  // for reading the sound back
// One video frame: how closely a beep must keep its place against the pictures.
constexpr double kFrameSeconds = 1.0 / kFps;

std::vector<std::string> probed(const std::string& path, const std::string& stream,
                                const std::string& entries) {
    return testsupport::outputLines(testsupport::runTool(
        "ffprobe",
        {"-v", "error", "-select_streams", stream, "-show_entries", entries, "-of", "csv=p=0", path}));
}

class ShareTest : public ::testing::Test {
  protected:
    // The video to convert as the panning stage writes one (MPEG-4 in an AVI, a key frame every 12), and
    // camera clips of 3 s at its rate: with a beep 1 s into the recording, with sound that starts 0.5 s
    // after the pictures (its beep 1.5 s into the recording), and without sound.
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        ASSERT_EQ(testsupport::runTool("ffmpeg", {"-v", "error", "-f", "lavfi", "-i",
                                                  "testsrc2=size=160x120:rate=25:duration=2", "-c:v", "mpeg4",
                                                  "-g", "12", "-q:v", "3", clip("panned.avi")})
                      .exitCode,
                  0);
        const testsupport::Beep beep{1.0, 3.0, 0.0};
        const testsupport::Beep late{1.0, 2.5, 0.5};
        ASSERT_TRUE(testsupport::writeCameraClip(clip("camera.mp4"), 3, kFps, &beep));
        ASSERT_TRUE(testsupport::writeCameraClip(clip("late sound.mp4"), 3, kFps, &late));
        ASSERT_TRUE(testsupport::writeCameraClip(clip("silent.mp4"), 3, kFps, nullptr));
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string clip(const std::string& name) { return clips->file(name); }

    static testsupport::ProgramRun share(const std::string& directory, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kShareProgram);
        return testsupport::runProgram(directory, arguments);
    }

    static std::unique_ptr<TempDirectory> clips;
};
std::unique_ptr<TempDirectory> ShareTest::clips;

TEST_F(ShareTest, WritesH264AtItsLevelWithTheIndexFirstEveryFrameInOrderAndSeeksToRealFrames) {
    TempDirectory user;
    const testsupport::ProgramRun run =
        share(user.path(), {clip("panned.avi"), "shared.mp4", "--sound", clip("camera.mp4"), "--skip", "10"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    const std::string mp4 = user.file("shared.mp4");
    EXPECT_EQ(run.out, "Wrote shared.mp4: 50 frames of 160x120, H.264 level 1.1, sound of " +
                           clip("camera.mp4") + " from 0.400 s (its frame 10)\n");

    // 160x120 at 25 fps is 2000 macroblocks a second, beyond level 1's 1485.
    EXPECT_EQ(probed(mp4, "v", "stream=codec_name,profile,pix_fmt,level,nb_frames"),
              std::vector<std::string>{"h264,High,yuv420p,11,50"});
    EXPECT_EQ(probed(mp4, "a", "stream=codec_name"), std::vector<std::string>{"aac"});
    const std::vector<std::string> boxes = testsupport::topLevelBoxes(mp4);
    const auto moov = std::find(boxes.begin(), boxes.end(), "moov");
    ASSERT_NE(moov, boxes.end());
    EXPECT_LT(moov - boxes.begin(), std::find(boxes.begin(), boxes.end(), "mdat") - boxes.begin())
        << "the index comes before the pictures";

    const std::vector<cv::Mat> source = testsupport::readAllFrames(clip("panned.avi"));
    const std::vector<cv::Mat> written = testsupport::readAllFrames(mp4);
    ASSERT_EQ(written.size(), source.size());
    // Each frame is its source frame, held to level 1.1's 240 kbit/s, and nearer to it than to its
    // neighbours.
    for (std::size_t k = 0; k < written.size(); ++k) {
        const double same = cv::PSNR(written[k], source[k]);
        EXPECT_GT(same, 30) << "frame " << k;
        if (k > 0) {
            EXPECT_GT(same, cv::PSNR(written[k], source[k - 1])) << "frame " << k;
        }
        if (k + 1 < source.size()) {
            EXPECT_GT(same, cv::PSNR(written[k], source[k + 1])) << "frame " << k;
        }
    }

    // Seeking decodes from the key frame before: the frame asked for, never the grey a decoder starts from
    // at a frame that is not a key frame.
    for (int frame : {7, 23, 41}) {
        const std::string picture = user.file("seek" + std::to_string(frame) + ".png");
        ASSERT_EQ(testsupport::runTool("ffmpeg", {"-v", "error", "-ss", std::to_string((frame - 0.25) / kFps),
                                                  "-i", mp4, "-frames:v", "1", picture})
                      .exitCode,
                  0);
        EXPECT_GT(cv::PSNR(cv::imread(picture), written[frame]), 40) << "frame " << frame;
    }
}

TEST_F(ShareTest, TheSoundStartsAtTheCamerasFrameTheVideoStartsWithAndLastsAsLongAsTheVideo) {
    struct Case {
        std::string name;
        std::string camera;
        int skip;
        double beep;  // where the beep is heard in the MP4; -1 for not at all
    };
    const std::vector<Case> cases = {
        {"no frames skipped", "camera.mp4", 0, 1.0},
        {"ten frames skipped: the beep 0.4 s sooner", "camera.mp4", 10, 0.6},
        {"sound that starts after the pictures keeps its place", "late sound.mp4", 0, 1.5},
        {"the beep among the frames skipped; silence where the sound ends first", "camera.mp4", 40, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory user;
        const testsupport::ProgramRun run = share(
            user.path(),
            {clip("panned.avi"), "shared.mp4", "--sound", clip(c.camera), "--skip", std::to_string(c.skip)});
        ASSERT_EQ(run.exitCode, 0) << run.err;
        const std::vector<float> sound = testsupport::decodedSound(user.file("shared.mp4"), kSoundRate);
        EXPECT_NEAR(static_cast<double>(sound.size()) / kSoundRate, kVideoSeconds, 0.2);
        const double beep = testsupport::beepStart(sound, kSoundRate);
        if (c.beep < 0)
            EXPECT_EQ(beep, -1);
        else
            EXPECT_NEAR(beep, c.beep, kFrameSeconds / 2);
    }
}

TEST_F(ShareTest, WithoutSoundTheMp4HasNoneAndWrongFilesAreNamedWithNothingWritten) {
    TempDirectory user;
    const testsupport::ProgramRun quiet = share(user.path(), {clip("panned.avi"), "quiet.mp4"});
    ASSERT_EQ(quiet.exitCode, 0) << quiet.err;
    EXPECT_NE(quiet.out.find(", no sound"), std::string::npos) << quiet.out;
    EXPECT_EQ(probed(user.file("quiet.mp4"), "a", "stream=codec_name"), std::vector<std::string>{});

    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string said;  // on standard error
    };
    const std::vector<Case> cases = {
        {"a camera without sound",
         {clip("panned.avi"), "out.mp4", "--sound", clip("silent.mp4")},
         1,
         clip("silent.mp4") + " has no sound track"},
        {"a missing video", {user.file("none.avi"), "out.mp4"}, 1, "cannot open " + user.file("none.avi")},
        {"a sound file that is not one",
         {clip("panned.avi"), "out.mp4", "--sound", user.file("quiet.mp4.txt")},
         1,
         user.file("quiet.mp4.txt")},
        {"an output directory that is missing",
         {clip("panned.avi"), "no/such/dir/out.mp4"},
         1,
         "no/such/dir"},
        {"frames to skip without a camera", {clip("panned.avi"), "out.mp4", "--skip", "3"}, 2, "--skip"},
    };
    testsupport::writeTextFile(user.file("quiet.mp4.txt"), "words, not sound");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const testsupport::ProgramRun run = share(user.path(), c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_NE(run.err.find(c.said), std::string::npos) << run.err;
        EXPECT_FALSE(fs::exists(user.file("out.mp4")));
    }
    EXPECT_EQ(testsupport::fileNamesIn(user.path()), (std::vector<std::string>{"quiet.mp4", "quiet.mp4.txt"}))
        << "nothing left behind";
}

}  // namespace
