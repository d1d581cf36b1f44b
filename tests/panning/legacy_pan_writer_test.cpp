// The legacy pan writer, linked from its own object module and the window's, run as a program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "pan_test_support.h"

namespace {

const std::string kLegacyProgram = LEGACY_PAN_WRITER_PROGRAM;
const char* const kLegacyPanFile = "/home/user/Videos/panDataPointsOut.yaml";
const char* const kLegacyRoiFile = "/home/user/Videos/initialROIDataOpenCV.yaml";

TEST(LegacyPanWriter, WritesTheSmallWindowAndReportsTheInput) {
    // The writer reads pan files from fixed paths outside the scratch directory, so files that
    // happen to be there would move the window away from its resting place.
    if (pantest::fileExists(kLegacyPanFile) || pantest::fileExists(kLegacyRoiFile)) {
        GTEST_SKIP() << "pan files at the legacy writer's fixed paths would change its output";
    }
    struct Case {
        double fps;
        // The line printed ahead of the rest when the rate is replaced, or empty when it is kept.
        std::string rateChange;
        std::string rateUsed;
    };
    // 100 fps is still taken as it is, whereas 120 is announced and replaced by 25.
    const std::vector<Case> cases = {
        {25, "", "25"},
        {100, "", "100"},
        {120, "Frame rate of 120 detected. Changing to 25.\n", "25"},
    };
    const int frames = 6;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fps);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), {1600, 700}, frames, c.fps);
        const pantest::ProgramRun run =
            pantest::runProgram(dir.path(), {kLegacyProgram, "in.avi", "out.avi"});
        EXPECT_EQ(run.exitCode, 0);
        // The whole output is compared, so an added, missing or reordered line fails too.
        EXPECT_EQ(run.out,
                  c.rateChange + "Input Frame Size = 1600x700\nFPS: " + c.rateUsed +
                      "\n4cc: 1395937357\n"
                      "Writing the pan to the video and producing output...\n"
                      "Error getting next frame. Probably no more frames. Processing will stop now.\n");
        const std::vector<cv::Mat> output = pantest::readAllFrames(dir.file("out.avi"));
        // Fatal, since the loop below indexes the output by input frame number.
        ASSERT_EQ(static_cast<int>(output.size()), frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(output[i].size(), cv::Size(240, 180));
            // The window rests at (400, 148): its 240x180 region starts at (280, 58).
            const cv::Point expected(280, 58);
            // The crop is compared with the pattern of the same frame number, so a dropped or
            // repeated frame shows up as a low score, and a shifted window as a wrong corner.
            const pantest::CropMatch match =
                pantest::locateCrop(output[i], pantest::patternFrame({1600, 700}, i), expected, 6);
            EXPECT_GT(match.score, 0.7) << "frame " << i;
            EXPECT_EQ(match.topLeft, expected) << "frame " << i;
        }
    }
}

TEST(LegacyPanWriter, UnusableInputFailsWithOneLine) {
    pantest::TempDir dir;
    // Wide enough but two rows too low, so the height alone must be enough to refuse it.
    pantest::writePatternClip(dir.file("small.avi"), {240, 178}, 2, 25);
    const pantest::ProgramRun missing =
        pantest::runProgram(dir.path(), {kLegacyProgram, "none.avi", "out.avi"});
    EXPECT_EQ(missing.exitCode, 1);
    EXPECT_EQ(missing.out, "ERROR: Cannot open the video stream\n");
    const pantest::ProgramRun small =
        pantest::runProgram(dir.path(), {kLegacyProgram, "small.avi", "out.avi"});
    EXPECT_EQ(small.exitCode, 1);
    // Searched for rather than compared whole, so other lines may stand before or after it.
    EXPECT_NE(small.out.find(
                  "ERROR: The input video \"small.avi\" is 240x178, smaller than the 240x180 pan window.\n"),
              std::string::npos)
        << small.out;
    // Checked after both runs: neither may leave an output behind.
    EXPECT_FALSE(pantest::fileExists(dir.file("out.avi")));
}

}  // namespace
