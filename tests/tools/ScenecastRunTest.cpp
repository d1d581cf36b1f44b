// scenecast-run: the whole job from a directory that holds nothing of the project, as a user runs it.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <memory>
#include <opencv2/imgcodecs.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "PreviewPicture.h"
#include "ProgramRun.h"
#include "SampleWriter.h"
#include "TempDirectory.h"
#include "VideoFrames.h"
#include "run/LayoutFile.h"

namespace {

namespace fs = std::filesystem;
using testsupport::TempDirectory;

const std::string kRunProgram = SCENECAST_RUN_PROGRAM;
const std::string kPicturesProgram = SCENECAST_PICTURES_PROGRAM;
// The expected counts below follow from this number, but the "0.96 s" in the summary is written
// out: 24 frames at 25 fps. Change both together.
constexpr int kFrames = 24;

// Counts newline characters, so a last line without one is not counted.
int lineCount(const std::string& text) {
    int lines = 0;
    for (char c : text) lines += c == '\n' ? 1 : 0;
    return lines;
}

// Each picture is there; the preview's outlines follow the cameras' outlines in the stitcher's layout file.
void expectPictures(const std::string& out) {
    // imread returns an empty Mat for a missing file as well as for one it cannot decode, so
    // empty() covers both. A failed ASSERT leaves just this function; the calling test goes on.
    const cv::Mat preview = cv::imread(out + "/preview.png");
    ASSERT_FALSE(preview.empty());
    EXPECT_FALSE(cv::imread(out + "/path.png").empty());
    EXPECT_FALSE(cv::imread(out + "/contact.png").empty());
    const std::vector<outputs::CalibrationLayout> layouts =
        outputs::readLayoutFile(out + "/stitchedVideo.layout.json");
    ASSERT_FALSE(layouts.empty());
    ASSERT_EQ(layouts.front().cameras.size(), 3u);
    // The outlines are in panorama pixels while the picture is a scaled copy, so each point is
    // multiplied by this factor before its pixel is looked up.
    const double scale = previewScale(layouts.front().panorama.width);
    for (const outputs::CameraPlace& camera : layouts.front().cameras) {
        int onOutline = 0;
        int inView = 0;  // a crop of the borders leaves parts of the outlines outside the picture
        for (const cv::Point& point : camera.outline) {
            cv::Point at(cvRound(point.x * scale), cvRound(point.y * scale));
            // Rounding can put a border point one pixel outside the picture. In a preview 100
            // pixels wide, x from -1 to 100 is kept and then clamped to 0..99, while -2 or 101
            // counts as cropped away.
            if (at.x < -1 || at.y < -1 || at.x > preview.cols || at.y > preview.rows) continue;
            ++inView;
            // Mat::at does not check its bounds in release builds, so both coordinates must be
            // inside before the lookup.
            at.x = std::clamp(at.x, 0, preview.cols - 1);
            at.y = std::clamp(at.y, 0, preview.rows - 1);
            const cv::Vec3b pixel = preview.at<cv::Vec3b>(at);
            const cv::Scalar colour = cameraColour(camera.video);
            // The three channel differences are added up and compared with 40, which allows for a
            // slightly changed colour: differences of 10, 15 and 5 make 30 and count as a hit, 20,
            // 15 and 5 make 40 and do not.
            onOutline += std::abs(pixel[0] - colour[0]) + std::abs(pixel[1] - colour[1]) +
                             std::abs(pixel[2] - colour[2]) <
                         40;
        }
        // Where outlines cross, the later one covers the earlier; most of each outline is its own.
        EXPECT_GE(inView, 8) << "camera " << camera.video;
        // Integer arithmetic: with 8 points in view the limit is 16 / 3 = 5, so at least 6 must
        // have the camera's colour. The minimum of 8 above keeps the share from resting on a
        // handful of points.
        EXPECT_GT(onOutline, inView * 2 / 3) << "camera " << camera.video;
    }
}

// The recordings are written once for the whole suite and shared by the tests, which read them and
// put their own files in a TempDirectory each. A test that changed a recording would affect those
// that run after it.
class ScenecastRunTest : public ::testing::Test {
  protected:
    // Three camera videos whose panorama is tall enough for the 800x600 window, and three too small for
    // it, under names with a space and non-ASCII letters.
    static void SetUpTestSuite() {
        recordings = std::make_unique<TempDirectory>();
        sample::SceneOptions options;
        options.frames = kFrames;
        options.cameras = 3;
        options.cameraWidth = 400;
        options.cameraHeight = 720;
        options.width = 960;
        options.height = 864;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("große Aufnahme"), false));
        // The same options object is reused, so the frame and camera counts set above hold for the
        // small set too; only the sizes change.
        options.cameraWidth = 320;
        options.cameraHeight = 240;
        options.width = 640;
        options.height = 288;
        ASSERT_TRUE(sample::writeSample(options, recordings->file("small"), false));
    }
    // Destroys the directory object as soon as the suite ends instead of leaving it to static
    // destruction at exit.
    static void TearDownTestSuite() { recordings.reset(); }

    // Lists the camera files of one recording set in camera order. The count of 3 has to agree
    // with options.cameras in SetUpTestSuite.
    static std::vector<std::string> cameras(const std::string& set) {
        std::vector<std::string> paths;
        for (int camera = 0; camera < 3; ++camera) {
            paths.push_back(recordings->file(set + "/" + sample::cameraFileName(camera)));
        }
        return paths;
    }

    // Takes the arguments by value because the program's path is put in front of them; the
    // caller's list stays as it was.
    static testsupport::ProgramRun runJob(const std::string& workingDirectory,
                                          std::vector<std::string> arguments) {
        arguments.insert(arguments.begin(), kRunProgram);
        return testsupport::runProgram(workingDirectory, arguments);
    }

    static std::unique_ptr<TempDirectory> recordings;
};
std::unique_ptr<TempDirectory> ScenecastRunTest::recordings;

TEST_F(ScenecastRunTest, RunsTheWholeJobFromAnyDirectoryAndReportsWhatTheFilesHold) {
    TempDirectory user;
    std::vector<std::string> arguments = cameras("große Aufnahme");
    // No --out is given, so the results are expected in "scenecast-out" under the working
    // directory.
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    // Fatal, because everything below reads files that a failed run may not have written.
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;

    const std::string out = user.file("scenecast-out");
    for (const char* name :
         {"stitchedVideo.mpeg", "tracking_output.txt", "initialROIDataOpenCV.yaml", "panDataPointsOut.yaml",
          "outputVideo.avi", "stitch.log", "track.log", "pan.log"}) {
        EXPECT_TRUE(fs::is_regular_file(out + "/" + name)) << name;
    }
    const std::vector<cv::Mat> panned = testsupport::readAllFrames(out + "/outputVideo.avi");
    // The size must be settled before panned[0] is touched. One output frame is expected for each
    // of the 24 recorded ones.
    ASSERT_EQ(panned.size(), static_cast<size_t>(kFrames));
    EXPECT_EQ(panned[0].size(), cv::Size(800, 600));
    const std::string tracker = testsupport::readTextFile(out + "/tracking_output.txt");
    // The tracker writes three lines fewer than there are frames: 24 frames give 21 lines. The
    // summary's "tracked" count below uses the same difference.
    EXPECT_EQ(lineCount(tracker), kFrames - 3);

    // One line per stage as it starts, in order, then the summary with what the files hold.
    const std::vector<std::string> starts = {"scenecast-run: stitching 3 cameras into " + out,
                                             "scenecast-run: tracking the movement",
                                             "scenecast-run: panning an 800x600 window"};
    // Each search starts where the last message was found, so the messages must appear in this
    // order and not merely be present. Once one is missing, at is npos and the searches after it
    // fail as well.
    std::size_t at = 0;
    for (const std::string& start : starts) {
        at = run.out.find(start, at);
        EXPECT_NE(at, std::string::npos) << start << "\n" << run.out;
    }
    EXPECT_NE(run.out.find("frame sets stitched: " + std::to_string(kFrames) + " from 3 cameras"),
              std::string::npos)
        << run.out;
    // The length follows from the other two figures: 24 frames / 25 fps = 0.96 s.
    EXPECT_NE(run.out.find(out + "/outputVideo.avi: " + std::to_string(kFrames) +
                           " frames of 800x600, 25.00 fps, 0.96 s"),
              std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("frames with movement: "), std::string::npos);
    EXPECT_NE(run.out.find(" of " + std::to_string(kFrames - 3) + " tracked"), std::string::npos) << run.out;
    EXPECT_NE(run.out.find("cameras in the panorama: #1 columns "), std::string::npos) << run.out;
    expectPictures(out);

    // The companion program makes them again from the directory alone.
    for (const char* picture : {"preview.png", "path.png", "contact.png"}) fs::remove(out + "/" + picture);
    // Gets nothing but the output directory. The pictures were removed just before, so those
    // checked next cannot be left over from the job.
    const testsupport::ProgramRun again = testsupport::runProgram(user.path(), {kPicturesProgram, out});
    EXPECT_EQ(again.exitCode, 0) << again.err;
    expectPictures(out);
}

// Offsets given on the command line reach the stitcher, which skips those frames, and the summary says
// them; offsets that do not fit the cameras are refused before anything runs.
TEST_F(ScenecastRunTest, GivenStartOffsetsAreSkippedAndSummarisedAndRefusedWhenTheyDoNotFit) {
    TempDirectory user;
    std::vector<std::string> arguments = cameras("große Aufnahme");
    // One argument with a number for each camera, in the order of the videos.
    arguments.insert(arguments.end(), {"--offsets", "2,0,1"});
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
    EXPECT_NE(run.out.find("; start offsets 2,0,1)"), std::string::npos) << run.out;
    // The camera that skips most sets the length: offsets 2, 0 and 1 leave 22, 24 and 23 frames,
    // so 22 complete sets can be stitched.
    EXPECT_NE(run.out.find("frame sets stitched: " + std::to_string(kFrames - 2) + " from 3 cameras"),
              std::string::npos)
        << run.out;
    // The message numbers the cameras from 1 and marks each offset as coming from a setting.
    EXPECT_NE(run.out.find("  start offsets (frames skipped at each camera's start): #1 2 (setting), #2 0 "
                           "(setting), #3 1 (setting)\n"),
              std::string::npos)
        << run.out;

    // Built afresh, since the old list already holds the first --offsets.
    arguments = cameras("große Aufnahme");
    arguments.insert(arguments.end(), {"--offsets", "2,0"});
    const testsupport::ProgramRun refused = runJob(user.path(), arguments);
    // Refused arguments give status 2, whereas a stage that fails during the job gives 1.
    EXPECT_EQ(refused.exitCode, 2);
    EXPECT_NE(refused.err.find("--offsets 2,0: expected 3 whole numbers of frames separated by commas, or 0"),
              std::string::npos)
        << refused.err;
}

TEST_F(ScenecastRunTest, AnExistingDirectoryIsReusedAndAnEarlierRunsOutputsDoNotSurviveAFailure) {
    TempDirectory user;
    const std::string out = user.file("earlier run");
    fs::create_directories(out);
    // These two names are outputs of the job, so the stale text must be gone afterwards. The notes
    // below are no output and must stay.
    testsupport::writeTextFile(out + "/panDataPointsOut.yaml", "stale");
    testsupport::writeTextFile(out + "/outputVideo.avi", "stale");
    testsupport::writeTextFile(out + "/notes.txt", "the user's own");

    // This set's panorama is too small for the 800x600 window, so the job gets through stitching
    // and fails at the last stage, where old outputs could be mistaken for new ones.
    std::vector<std::string> arguments = cameras("small");
    arguments.insert(arguments.end(), {"--out", out});
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    EXPECT_EQ(run.exitCode, 1);
    // The panning stage fails after its converter ran: the pan files are this run's, never the stale ones.
    EXPECT_NE(testsupport::readTextFile(out + "/panDataPointsOut.yaml"), "stale");
    // This rules out the old content and does not ask what the failed stage leaves in its place.
    EXPECT_NE(testsupport::readTextFile(out + "/outputVideo.avi"), "stale");
    // What an earlier stage finished is kept when a later one fails.
    EXPECT_TRUE(fs::is_regular_file(out + "/stitchedVideo.mpeg"));
    EXPECT_EQ(testsupport::readTextFile(out + "/notes.txt"), "the user's own");
}

// With the working directory as the output directory, its own settings files are the run's and survive it.
TEST_F(ScenecastRunTest, TheWorkingDirectorysSettingsFilesAreUsedAndKept) {
    TempDirectory user;
    // The comment line is there to be lost if the job parsed the file and wrote it out again; the
    // comparison below is of the full text.
    const std::string stitching = "# the user's stitching settings\nBlendType = feather\n";
    const std::string tracking = "MinArea = 6\n";
    testsupport::writeTextFile(user.file("stitching.ini"), stitching);
    testsupport::writeTextFile(user.file("tracking.ini"), tracking);
    std::vector<std::string> arguments = cameras("small");
    // The output directory is now the one that holds the settings, so placing a copy there would
    // write over the user's own file.
    arguments.insert(arguments.end(), {"--out", "."});
    const testsupport::ProgramRun run = runJob(user.path(), arguments);
    EXPECT_EQ(run.exitCode, 1) << "the panorama is smaller than the window";
    // Equal text also means that no CropBorders line has been left in the user's file.
    EXPECT_EQ(testsupport::readTextFile(user.file("stitching.ini")), stitching);
    EXPECT_EQ(testsupport::readTextFile(user.file("tracking.ini")), tracking);
    EXPECT_NE(run.out.find("(stitching settings: " + user.file("stitching.ini") + ")"), std::string::npos)
        << run.out;
    EXPECT_NE(run.out.find("(tracking settings: " + user.file("tracking.ini") + ")"), std::string::npos)
        << run.out;
    // The stitcher's own log shows that the value reached it, which the path in the job's message
    // alone would not. The tracker's message is looked for on the job's standard error instead.
    EXPECT_NE(testsupport::readTextFile(user.file("stitch.log")).find("BlendType set to \"feather\"."),
              std::string::npos);
    EXPECT_NE(run.err.find("Setting MinArea to: 6."), std::string::npos) << run.err;
}

// The job itself ends with status 1 in all of these cases. A stage's own status, such as the
// tracker's 2 for refused options, appears in the message text instead.
TEST_F(ScenecastRunTest, AFailureNamesTheStageAndShowsTheEndOfItsLog) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        std::string error;   // the first line on standard error
        // Empty when no quoted log is expected to be checked.
        std::string logged;  // a line of the failing stage's own messages shown with it
    };
    const std::vector<Case> cases = {
        {"missing camera",
         {"missing one.avi", cameras("small")[1]},
         "scenecast-run: the camera video \"missing one.avi\" cannot be read: no such file",
         ""},
        {"a directory for the settings file",
         {cameras("small")[0], cameras("small")[1], "--stitching-settings", "."},
         "scenecast-run: the stitching settings file \".\" cannot be read: it is a directory",
         ""},
        {"unrelated cameras",
         {cameras("small")[0], cameras("große Aufnahme")[2]},
         "scenecast-run: the stitching stage failed: scenecast-stitch ended with exit status 1",
         "Cannot stitch videos together"},
        {"tracking options refused",
         {cameras("small")[0], cameras("small")[1], cameras("small")[2], "--track-argument=--frobnicate"},
         "scenecast-run: the tracking stage failed: scenecast-track ended with exit status 2",
         ""},
        {"detector refused",
         {cameras("small")[0], cameras("small")[1], "--detector", "magic"},
         "scenecast-run: the tracking stage failed: scenecast-track ended with exit status 2",
         ""},
        {"panorama smaller than the window", cameras("small"),
         "scenecast-run: the panning stage failed: scenecast-pan ended with exit status 1",
         "smaller than the 800x600 pan window"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so that no output of one failure is there for the next.
        TempDirectory user;
        const testsupport::ProgramRun run = runJob(user.path(), c.arguments);
        EXPECT_EQ(run.exitCode, 1);
        // Skips lines that do not come from the job itself, such as library warnings. When no line
        // matches, the result is empty and the prefix check below fails, because each expected
        // error has some text.
        const std::string firstErrorLine = [&] {
            std::istringstream lines(run.err);
            std::string line;
            while (std::getline(lines, line)) {
                if (line.rfind("scenecast-run: ", 0) == 0) return line;
            }
            return std::string();
        }();
        // The expected text needs to be just the start of the line, so details may follow it.
        EXPECT_EQ(firstErrorLine.rfind(c.error, 0), 0u) << run.err;
        if (!c.logged.empty()) {
            // Lines quoted from a stage's log are set off with this mark.
            EXPECT_NE(run.err.find("  | "), std::string::npos) << run.err;
            EXPECT_NE(run.err.find(c.logged), std::string::npos) << run.err;
        }
        EXPECT_EQ(run.out.find("done in"), std::string::npos);
    }
}

}  // namespace

// A whole job crops the panorama's black borders unless the user's settings say otherwise or the crop
// would leave less than the pan window, and never changes the user's own file.
TEST_F(ScenecastRunTest, CropsTheBordersUnlessTheUsersSettingsSayOtherwiseOrTheWindowWouldNotFit) {
    struct Case {
        std::string name;
        // The set's name also decides the outcome below: "small" means exit status 1 and a second
        // stitching.
        std::string recording;
        std::string userSettings;  // empty: no settings file
        // The full text expected in the output directory's stitching.ini, line ends included.
        std::string placedSettings;
        bool cropped;
    };
    // The second case has no newline at its end, so one must be added before the new key or the
    // two settings would run together. In the third the indented key still counts as set, and
    // nothing is appended. In the last the crop is taken back, which leaves the user's text
    // without the key and without an added newline.
    const Case cases[] = {
        {"defaults", "große Aufnahme", "", "CropBorders = 1\n", true},
        {"a file without the key", "große Aufnahme", "BlendType = feather",
         "BlendType = feather\nCropBorders = 1\n", true},
        {"a file that keeps the borders", "große Aufnahme", "  CropBorders = 0\n", "  CropBorders = 0\n",
         false},
        {"a crop smaller than the window", "small", "BlendType = feather", "BlendType = feather", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory user;
        std::vector<std::string> arguments = cameras(c.recording);
        // Without settings the option is left out altogether, rather than pointing at an empty
        // file.
        if (!c.userSettings.empty()) {
            testsupport::writeTextFile(user.file("mine.ini"), c.userSettings);
            arguments.insert(arguments.end(), {"--stitching-settings", "mine.ini"});
        }
        const testsupport::ProgramRun run = runJob(user.path(), arguments);
        // The small set fails with or without its borders, because even the whole panorama is
        // smaller than the window. The fallback is still tried first.
        EXPECT_EQ(run.exitCode, c.recording == "small" ? 1 : 0) << run.out << run.err;
        const std::string out = user.file("scenecast-out");
        EXPECT_EQ(testsupport::readTextFile(out + "/stitching.ini"), c.placedSettings);
        if (!c.userSettings.empty()) {
            EXPECT_EQ(testsupport::readTextFile(user.file("mine.ini")), c.userSettings);
        }
        // Compares two truth values, so the message must be there for the small set and must be
        // absent for the others.
        EXPECT_EQ(run.out.find("stitching again with its borders") != std::string::npos,
                  c.recording == "small")
            << run.out;
        if (c.cropped) {
            EXPECT_NE(testsupport::readTextFile(out + "/stitch.log").find("CropBorders"), std::string::npos);
        }
    }
}
