// scenecast-run past one job in one piece: a recording stitched in segments side by side, and a batch of
// recordings.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "common/shell_words.h"
#include "program_run.h"
#include "sample_writer.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDirectory;

// Runs the job program as a child process on synthetic recordings and judges it by exit status,
// printed text and the files left behind. The fixture writes two three-camera recordings once;
// both tests then build command lines from their paths and pass them through one helper that adds
// the program and the pan size. The first test compares a segmented job with an unsegmented one
// and reuses its rig file to provoke a failure. The second feeds batch files, good and malformed,
// into fresh directories.
const std::string kRunProgram = SCENECAST_RUN_PROGRAM;
// Three groups of pictures of the stitcher's encoder: three segments.
constexpr int kFrames = 36;
// The encoder's own noise at this tiny size; a frame of another time or place is far below it.
constexpr double kSamePanoramaPsnr = 35;

// Rendering the recordings is shared across the suite, so tests read them and write their own
// results into a local TempDirectory.
class ScenecastRunSegmentsTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        recordings = std::make_unique<TempDirectory>();
        sample::SceneOptions options;
        options.frames = kFrames;
        options.cameras = 3;
        options.cameraWidth = 320;
        options.cameraHeight = 240;
        options.width = 640;
        options.height = 288;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("scene"), false));
        // The same options object is reused, so the frame and camera counts carry over. The new
        // seed and the 352x192 cameras, against 320x240 before, make a recording that a rig from
        // the first one cannot fit.
        options.seed = 7;
        options.cameraWidth = 352;
        options.cameraHeight = 192;
        options.width = 704;
        options.height = 224;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("other rig"), false));
    }
    // Resetting here removes the directory when the suite ends instead of leaving it to static
    // destruction at program exit.
    static void TearDownTestSuite() { recordings.reset(); }

    static std::vector<std::string> cameras(const std::string& set) {
        std::vector<std::string> paths;
        for (int camera = 0; camera < 3; ++camera)
            paths.push_back(recordings->file(set + "/" + sample::cameraFileName(camera)));
        return paths;
    }
    // The program goes in front and the size behind whatever the caller passes, so a caller's list
    // must end with a complete option, as "--batch batch.txt" does.
    static testsupport::ProgramRun runJob(const std::string& directory, std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kRunProgram);
        arguments.insert(arguments.end(), {"--size", "320x180"});
        return testsupport::runProgram(directory, arguments);
    }

    static std::unique_ptr<TempDirectory> recordings;
};
std::unique_ptr<TempDirectory> ScenecastRunSegmentsTest::recordings;

TEST_F(ScenecastRunSegmentsTest, SegmentsSideBySideGiveTheOneMachinePanoramaAndAFailingOneFailsTheJob) {
    TempDirectory user;
    std::vector<std::string> whole = cameras("scene");
    whole.insert(whole.end(), {"--out", user.file("whole")});
    const testsupport::ProgramRun one = runJob(user.path(), whole);
    ASSERT_EQ(one.exitCode, 0) << one.err;
    std::vector<std::string> segmented = cameras("scene");
    segmented.insert(segmented.end(),
                     {"--out", user.file("segmented"), "--segments", "3", "--engine", "local"});
    const testsupport::ProgramRun run = runJob(user.path(), segmented);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    // Without this check a job that ignored --segments would still match the whole panorama below.
    EXPECT_NE(run.out.find("stitching " + std::to_string(kFrames) + " frame sets in 3 segments"),
              std::string::npos)
        << run.out;

    const std::vector<cv::Mat> expected = testsupport::readAllFrames(user.file("whole/stitchedVideo.mpeg"));
    const std::vector<cv::Mat> joined = testsupport::readAllFrames(user.file("segmented/stitchedVideo.mpeg"));
    // These counts must stop the test on a mismatch, because the loop indexes both vectors with
    // one counter.
    ASSERT_EQ(expected.size(), static_cast<std::size_t>(kFrames));
    ASSERT_EQ(joined.size(), expected.size());
    // Comparing by position catches a frame lost or repeated at a seam: with 36 frames in three
    // equal segments, a loss at the first seam would set frame 13 against frame 12.
    for (std::size_t i = 0; i < joined.size(); ++i) {
        ASSERT_EQ(joined[i].size(), expected[i].size());
        EXPECT_GE(cv::PSNR(joined[i], expected[i]), kSamePanoramaPsnr) << "frame " << i;
    }
    EXPECT_EQ(testsupport::readAllFrames(user.file("segmented/outputVideo.avi")).size(), joined.size());
    for (const char* kept : {"rig.json", "calibrate.log", "segment-3.log", "join.log", "scenecast-run.json"})
        EXPECT_TRUE(fs::is_regular_file(user.file("segmented/") + kept)) << kept;

    // A rig of other cameras: the segments refuse it, and the job names the first that failed, with its log.
    std::vector<std::string> mismatched = cameras("other rig");
    // The rig comes from the segmented job above, so this part depends on that job having
    // succeeded.
    mismatched.insert(mismatched.end(), {"--out", user.file("refused"), "--segments", "2", "--rig",
                                         user.file("segmented/rig.json")});
    const testsupport::ProgramRun refused = runJob(user.path(), mismatched);
    EXPECT_EQ(refused.exitCode, 1);
    // The segment number is left open, since either of the two may be the one reported.
    EXPECT_NE(refused.err.find("scenecast-run: the stitching stage failed (task segment-"), std::string::npos)
        << refused.err;
    EXPECT_NE(refused.err.find(".log\n  | "), std::string::npos) << refused.err;
    EXPECT_NE(refused.err.find("does not fit these videos"), std::string::npos) << refused.err;
    EXPECT_FALSE(fs::exists(user.file("refused/stitchedVideo.mpeg")));
}

TEST_F(ScenecastRunSegmentsTest, ABatchRunsEveryRecordingAndEndsWithTheWorstStatus) {
    TempDirectory user;
    // Quoting keeps a path with spaces, such as those under "other rig", one word when the batch
    // line is split.
    const auto line = [](const std::string& out, const std::vector<std::string>& videos) {
        std::string text = shellQuoted(out);
        for (const std::string& video : videos) text += " " + shellQuoted(video);
        return text + "\n";
    };
    // One camera from each recording: the files can be read, so the line passes the batch check
    // and fails only once its job runs.
    const std::vector<std::string> unrelated = {cameras("scene")[0], cameras("other rig")[2]};
    testsupport::writeTextFile(user.file("batch.txt"), "# day one\n\n" + line("first", cameras("scene")) +
                                                           line("second one", unrelated));
    const testsupport::ProgramRun run = runJob(user.path(), {"--batch", "batch.txt"});
    EXPECT_EQ(run.exitCode, 1) << run.out << run.err;
    EXPECT_TRUE(fs::is_regular_file(user.file("first/outputVideo.mp4")));
    EXPECT_FALSE(fs::exists(user.file("second one/stitchedVideo.mpeg")));
    EXPECT_NE(run.out.find("  batch.txt:3 " + user.file("first") + ": done\n"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("  batch.txt:4 \"" + user.file("second one") + "\": failed (status 1)\n"),
              std::string::npos)
        << run.out;

    // A line that is not a recording stops the batch before any job, naming the line.
    struct Case {
        std::string text;
        std::string error;
    };
    // The duplicate directory and the --reorder case put a valid recording before the bad line,
    // which shows that the file is checked to its end before a job starts. The unclosed quote is
    // written raw, as the helper would have quoted it properly.
    const std::vector<Case> cases = {
        {line("out", {cameras("scene")[0]}),
         "batch.txt:1: expected an output directory and two or more cameras"},
        {line("out", {cameras("scene")[0], "missing.avi"}), "batch.txt:1: the camera video \"missing.avi\""},
        {"# header\n" + line("out", cameras("scene")) + line("out", cameras("scene")),
         "batch.txt:3: the output directory \"out\" is line 2's already"},
        {line("out", cameras("scene")) + "next --reorder a.avi b.avi\n",
         "batch.txt:2: \"--reorder\" is an option"},
        {"out \"a.avi b.avi\n", "batch.txt:1: "},
        {"# nothing\n", "batch.txt: holds no recording"},
    };
    for (const Case& c : cases) {
        TempDirectory other;
        testsupport::writeTextFile(other.file("batch.txt"), c.text);
        const testsupport::ProgramRun refused = runJob(other.path(), {"--batch", "batch.txt"});
        // Status 2 marks a refused batch file, unlike the 1 of a batch in which a recording
        // failed.
        EXPECT_EQ(refused.exitCode, 2) << c.text;
        EXPECT_NE(refused.err.find("scenecast-run: " + c.error), std::string::npos) << refused.err;
        // Finding batch.txt alone proves that neither an output nor a work directory was made,
        // even for a valid first recording.
        EXPECT_EQ(testsupport::fileNamesIn(other.path()), std::vector<std::string>{"batch.txt"}) << c.text;
    }
}

}  // namespace
