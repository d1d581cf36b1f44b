// Every numeric stitching setting at the edges of its range, in a real run: a value its stage cannot work
// with is refused and the run goes on with the default; a value inside either gives the whole panorama video
// or fails with a reason, and never crashes, hangs or reports success without its frames.
#include <gtest/gtest.h>

#include <memory>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "sample_scene.h"
#include "stitch_program.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::TempDirectory;
using testsupport::writeTextFile;

constexpr int kFrames = 6;
constexpr double kFps = 5;

// What a run with one setting line does.
enum class Outcome {
    Refused,  // the "Invalid value" line, then a run with the default: every frame set
    Whole,    // accepted; every frame set
    Five,     // accepted; the first second of the clip (5 frame sets)
    Honest,   // accepted; every frame set, or a failing status with a reason and no success line, as the
              // scene allows
};

struct Case {
    std::string value;
    Outcome outcome;
};

struct KeyCases {
    std::string key;
    std::vector<Case> cases;
};

// Boundary values of each key. Whether the extreme ones inside a range stitch depends on the scene (pairs too
// weak to trust, or every pair trusted): they must either give every frame set or fail saying so.
const std::vector<KeyCases> kKeys = {
    {"WorkMegapix", {{"0.0099", Outcome::Refused}, {"-1", Outcome::Refused}, {"1e300", Outcome::Whole}}},
    {"SeamMegapix", {{"0.0009", Outcome::Refused}, {"0.001", Outcome::Whole}, {"1e300", Outcome::Whole}}},
    {"ConfidenceThreshold", {{"-1", Outcome::Refused}, {"1e-6", Outcome::Honest}, {"1e30", Outcome::Honest}}},
    {"MatchConfidence",
     {{"-1", Outcome::Refused},
      {"1", Outcome::Refused},
      {"1e-6", Outcome::Honest},
      {"0.999", Outcome::Honest}}},
    {"BlendStrength",
     {{"-5", Outcome::Refused},
      {"100.5", Outcome::Refused},
      {"100", Outcome::Whole},
      {"1e-30", Outcome::Whole}}},
    {"LengthOfVideo", {{"-1", Outcome::Refused}, {"1", Outcome::Five}, {"2147483647", Outcome::Whole}}},
    {"RedoStitching", {{"-1", Outcome::Refused}, {"1", Outcome::Whole}, {"2147483647", Outcome::Whole}}},
    {"PanoramaMaxWidth", {{"63", Outcome::Refused}, {"64", Outcome::Whole}, {"8190", Outcome::Whole}}},
};

class SettingRangesInARun : public ::testing::TestWithParam<KeyCases> {
  protected:
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        const sample::SampleScene scene(smallStitchScene(kFrames, kFps));
        for (int camera = 0; camera < 3; ++camera) {
            cv::VideoWriter writer(clip(camera), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), kFps,
                                   cv::Size(320, 240), true);
            ASSERT_TRUE(writer.isOpened());
            for (int k = 0; k < kFrames; ++k) writer << scene.cameraFrame(camera, k);
        }
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string clip(int camera) { return clips->file("camera" + std::to_string(camera) + ".avi"); }

    static std::unique_ptr<TempDirectory> clips;
};

std::unique_ptr<TempDirectory> SettingRangesInARun::clips;

TEST_P(SettingRangesInARun, RefusedOutsideTheRangeAndNeverASilentOrCrashedRunInsideIt) {
    const KeyCases& key = GetParam();
    for (const Case& c : key.cases) {
        const std::string line = key.key + " = " + c.value;
        SCOPED_TRACE(line);
        TempDirectory work;
        writeTextFile(work.file("stitching.ini"), line + "\n");
        const StitchRun run = runStitchProgram(work.path(), {clip(0), clip(1), clip(2)});
        const bool refused =
            !linesStartingWith(run.output, "Invalid value for " + key.key + ": " + c.value + ".").empty();
        EXPECT_EQ(refused, c.outcome == Outcome::Refused) << run.output;
        if (c.outcome == Outcome::Honest && run.exitStatus != 0) {
            EXPECT_GT(run.exitStatus, 0) << "crashed: " << run.output << run.errors;
            EXPECT_FALSE(linesStartingWith(run.output, "Cannot stitch").empty()) << run.output;
            EXPECT_TRUE(linesStartingWith(run.output, "Done stitching.").empty());
            continue;
        }
        EXPECT_EQ(run.exitStatus, 0) << run.output << run.errors;
        const size_t expected = c.outcome == Outcome::Five ? 5 : kFrames;
        EXPECT_EQ(testsupport::readAllFrames(work.file("stitchedVideo.mpeg")).size(), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(EveryNumericKey, SettingRangesInARun, ::testing::ValuesIn(kKeys),
                         [](const ::testing::TestParamInfo<KeyCases>& info) { return info.param.key; });

}  // namespace
