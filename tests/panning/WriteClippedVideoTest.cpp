// The panning stage end to end, run as the programs users run (scenecast-pan and scenecast), each in a
// fresh process and scratch directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

#include "PanTestSupport.h"
#include "panning/ClippedFrame.h"
#include "panning/writeClippedVideo.h"

namespace {

// The paths of the programs and the script come in as macros that the build has to define.
const std::string kPanProgram = SCENECAST_PAN_PROGRAM;
const std::string kMainProgram = SCENECAST_PROGRAM;
const std::string kConverterScript = SCENECAST_CONVERTER_SCRIPT;

// A window of 800x600 fits in this panorama with its centre between 400 and 1200 across and
// between 300 and 400 down.
const cv::Size kPanorama(1600, 700);
const cv::Size kWindow(800, 600);
const char* const kFinalLine =
    "Error getting next frame. Probably no more frames. Processing will stop now.\n";
// A crop of the right frame correlates far above this; one of another frame near 0.
const double kSameFrameScore = 0.7;
// Searching a few pixels around the expected place lets a slightly misplaced crop still match
// well, so it fails on its position and not on its score.
const int kSearchReach = 6;
const char* const kWritingLine = "Writing the pan to the video and producing output...\n";

struct Pan {
    int frameStart;
    // Negative when the pan has no duration.
    float seconds;
    int location;
};

// The YAML a producer of pan files writes; an entry without a duration leaves "seconds" out.
std::string panFile(const std::vector<Pan>& pans) {
    std::string text = "%YAML:1.0\n---\npanPoints:\n";
    for (const Pan& p : pans) {
        text += "  - { frame_start: " + std::to_string(p.frameStart) +
                ", location: " + std::to_string(p.location);
        // A missing key reads as zero seconds, which makes the pan a jump.
        if (p.seconds >= 0) text += ", seconds: " + std::to_string(p.seconds);
        text += " }\n";
    }
    return text;
}

struct Expectation {
    std::vector<cv::Point> topLefts;  // per output frame
    std::string stopMessages;         // what the window prints while the stage runs
};

// Where the window must be on every frame: a window of its own, driven the way the stage drives it.
Expectation expectedWindow(const std::map<int, Pan>& pans, int frames, int fps) {
    // The window starts with its centre at (800, 390), so its first top left corner is (400, 90).
    ClippedFrame window(800, 390, kWindow.width, kWindow.height, fps);
    const cv::Mat canvas(kPanorama, CV_8UC3, cv::Scalar::all(0));
    Expectation expected;
    // The window prints its messages in this process; captured, they become the text expected from
    // the program.
    testing::internal::CaptureStdout();
    // Frames count from 1 here, so a pan that starts at frame 0, or past the last frame, is not
    // found and has no effect.
    for (int frame = 1; frame <= frames; ++frame) {
        const auto pan = pans.find(frame);
        if (pan != pans.end()) {
            int x = pan->second.location;
            int y = 390;
            // The target is brought within bounds before the move starts: a centre at 1590 would
            // put half the window beyond the panorama's 1600 columns.
            window.snapToWithinBounds(x, y, kPanorama.width, kPanorama.height);
            // The -1 that marks a missing duration becomes the 0 that the reader would deliver.
            window.moveTo(x, y, std::max(0.0f, pan->second.seconds));
        }
        // Must follow moveTo, so that a pan already acts on its own start frame.
        window.update();
        int x = window.getX();
        int y = window.getY();
        // Works on local copies, so the window's own position stays as update left it.
        window.snapToWithinBounds(x, y, kPanorama.width, kPanorama.height);
        // From centre to top left corner: (800, 390) becomes (400, 90).
        expected.topLefts.emplace_back(x - kWindow.width / 2, y - kWindow.height / 2);
    }
    expected.stopMessages = testing::internal::GetCapturedStdout();
    return expected;
}

// Every input frame appears once, in order, as the 800x600 region the window covered.
void expectCrops(const std::string& output, int inputFrames, const std::vector<cv::Point>& topLefts) {
    const std::vector<cv::Mat> frames = pantest::readAllFrames(output);
    // A wrong count ends this helper before topLefts is indexed by frame, though the calling test
    // goes on.
    ASSERT_EQ(static_cast<int>(frames.size()), inputFrames);
    for (int i = 0; i < inputFrames; ++i) {
        ASSERT_EQ(frames[i].size(), kWindow) << "frame " << i;
        // The pattern differs from frame to frame, so the score tells whether this is the right
        // frame and the position whether it was cut at the right place.
        const pantest::CropMatch match =
            pantest::locateCrop(frames[i], pantest::patternFrame(kPanorama, i), topLefts[i], kSearchReach);
        EXPECT_GT(match.score, kSameFrameScore) << "frame " << i << " is not input frame " << i;
        EXPECT_EQ(match.topLeft, topLefts[i]) << "frame " << i;
    }
}

TEST(WriteClippedVideo, MovesTheWindowAsThePanFileSays) {
    struct Case {
        std::string name;
        double fps;
        double writtenFps;
        // Pans are timed in whole frames a second, so a clip of 29.97 is written at 29.97 but its
        // pans run at 29.
        int timingFps;
        // Only whether this is null counts; the text written to the file is built from pans.
        const char* panFileText;  // nullptr: no pan files at all
        std::vector<Pan> pans;    // in file order
    };
    const int frames = 36;
    // In the 29.97 row the first pan would need 29 frames from frame 3, so the one at frame 12
    // interrupts it. 36 frames also leave room for the 0.8 s pan of the second row, 20 frames at
    // 25 fps, to come to rest.
    const std::vector<Case> cases = {
        {"no pan file", 25, 25, 25, nullptr, {}},
        {"first frame start, clamped target, out-of-range starts ignored",
         25,
         25,
         25,
         "",
         {{0, 0.5f, 500}, {1, 0.8f, 1590}, {999, 1.0f, 600}}},
        {"29.97 fps times pans at 29; a new pan replaces a running one",
         29.97,
         29.97,
         29,
         "",
         {{3, 1.0f, 1100}, {12, 0.5f, 450}}},
        {"no duration jumps on the start frame", 25, 25, 25, "", {{10, -1, 1000}}},
        {"a rate of 100 is not believed: 25 is used", 100, 25, 25, "", {{2, 0.6f, 300}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, frames, c.fps);
        std::map<int, Pan> byFrame;
        std::string echoes;
        for (const Pan& p : c.pans) {
            byFrame[p.frameStart] = p;
            // Start frames that are out of range are echoed too, since the reader prints them
            // before the stage decides what applies.
            echoes += std::to_string(p.frameStart) + "\n";
        }
        if (c.panFileText != nullptr)
            pantest::writeTextFile(dir.file("panDataPointsOut.yaml"), panFile(c.pans));

        // The file names are relative and resolve in the scratch directory, where the program also
        // looks for its pan file.
        const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi"});
        const Expectation expected = expectedWindow(byFrame, frames, c.timingFps);

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The order is fixed: echoes from reading the pan file, the writing line, the messages of
        // the moving window, then the line that reports the end of input. That last line says
        // "Error", yet it belongs to a normal run with exit code 0.
        EXPECT_EQ(run.out, echoes + kWritingLine + expected.stopMessages + kFinalLine);
        expectCrops(dir.file("out.avi"), frames, expected.topLefts);
        cv::VideoCapture output(dir.file("out.avi"));
        // Close enough to tell 29.97 from the 29 used for timing.
        EXPECT_NEAR(output.get(cv::CAP_PROP_FPS), c.writtenFps, 0.01);
        EXPECT_EQ(static_cast<int>(output.get(cv::CAP_PROP_FOURCC)),
                  cv::VideoWriter::fourcc('M', 'P', '4', 'S'));
    }
}

TEST(WriteClippedVideo, JumpPrintsItsStopOnTheStartFrame) {
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, 12, 25);
    pantest::writeTextFile(dir.file("panDataPointsOut.yaml"), panFile({{10, -1, 1000}}));
    const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi"});
    // The stop message is spelled out here, while the test above takes it from a ClippedFrame and
    // would not notice a change of wording. The clip's 12 frames reach start frame 10, and the
    // jump prints its stop once.
    EXPECT_EQ(run.out, std::string("10\n") + kWritingLine + "Motion has stopped\n" + kFinalLine);
}

TEST(WriteClippedVideo, UnusableInputOrOutputFailsWithOneLine) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        int exitCode;
        std::string printed;
    };
    // Exit code 1 means the files could not be used, 2 that the arguments were wrong. The small
    // clip is wide enough and only two rows too low, so the height has to be checked as well as
    // the width.
    const std::vector<Case> cases = {
        {"missing input", {"missing.avi", "out.avi"}, 1, "ERROR: Cannot open the video stream\n"},
        {"input smaller than the window",
         {"small.avi", "out.avi"},
         1,
         "ERROR: The input video \"small.avi\" is 800x598, smaller than the 800x600 pan window.\n"},
        {"output directory missing",
         {"in.avi", "no/such/dir/out.avi"},
         1,
         "ERROR: Failed to open the video writing stream.\n"},
        // Wrong arguments are reported on standard error (the conventions test checks the text).
        {"too few arguments", {"in.avi"}, 2, ""},
        {"too many arguments", {"in.avi", "out.avi", "t.txt", "extra"}, 2, ""},
    };
    // One directory serves all cases, which works because none of them may leave an out.avi behind
    // for the next.
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, 3, 25);
    pantest::writePatternClip(dir.file("small.avi"), {800, 598}, 3, 25);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> argv = {kPanProgram};
        argv.insert(argv.end(), c.arguments.begin(), c.arguments.end());
        const pantest::ProgramRun run = pantest::runProgram(dir.path(), argv);
        EXPECT_EQ(run.exitCode, c.exitCode);
        EXPECT_EQ(run.out, c.printed);
        EXPECT_FALSE(pantest::fileExists(dir.file("out.avi")));
    }
}

TEST(WriteClippedVideo, RunsTheConverterWithTheTrackerNameUnchanged) {
    pantest::TempDir dir;
    const int frames = 60;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, frames, 25);
    std::filesystem::create_directories(dir.file("src/panning"));
    // The program finds the script by this path relative to its working directory, so the scratch
    // directory has to imitate that part of the source tree.
    std::filesystem::create_symlink(kConverterScript, dir.file("src/panning/json_to_pan_file.py"));
    // Quotes and a command substitution: harmless only if no shell ever sees the name.
    const std::string trackerName = "walk $(touch injected) \"q\";.txt";
    std::string tracker;
    // The second number climbs by 14 a line, from 742 at frame 2 to 1526 at frame 58, far enough
    // that a still window would lose the walker.
    for (int k = 2; k < frames - 1; ++k) {
        tracker += std::to_string(k) + " " + std::to_string(700 + 14 * (k + 1)) + " 300\n";
    }
    pantest::writeTextFile(dir.file(trackerName), tracker);

    const pantest::ProgramRun run =
        pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi", trackerName});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // Had a shell expanded the name, touch would have left this file in the working directory.
    EXPECT_FALSE(pantest::fileExists(dir.file("injected")));
    ASSERT_TRUE(pantest::fileExists(dir.file("initialROIDataOpenCV.yaml"))) << run.err;
    // The stage must read what the converter wrote: take the pans back through the reader.
    panPointsFilename = dir.file("panDataPointsOut.yaml");
    std::map<int, float> times;
    std::map<int, int> locations;
    testing::internal::CaptureStdout();
    getPanningPoints(times, locations);
    // The reader prints the same echoes as the program did when it read this file, in file order,
    // which the sorted map no longer knows.
    const std::string echoes = testing::internal::GetCapturedStdout();
    // Without pans the window would stand still and the comparison below would prove nothing about
    // the converter.
    ASSERT_FALSE(times.empty()) << "the walk should need pans";
    std::map<int, Pan> byFrame;
    for (const auto& [frame, seconds] : times) byFrame[frame] = {frame, seconds, locations[frame]};
    const Expectation expected = expectedWindow(byFrame, frames, 25);
    EXPECT_EQ(run.out, echoes + kWritingLine + expected.stopMessages + kFinalLine);
    expectCrops(dir.file("out.avi"), frames, expected.topLefts);
}

TEST(WriteClippedVideo, MissingInterpreterOrScriptDoesNotStopTheStage) {
    struct Case {
        std::string name;
        bool withScript;
        std::vector<std::string> environment;
    };
    // The PATH entry replaces the inherited one for the program run, so the script is there but no
    // interpreter can be found for it.
    const std::vector<Case> cases = {
        {"no script", false, {}},
        {"no python on the PATH", true, {"PATH=/nonexistent"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, 5, 25);
        // These positions lie near the right edge and would call for a pan, so a window that stays
        // at (400, 90) shows that none was made.
        pantest::writeTextFile(dir.file("tracking_output.txt"), "2 1500 300\n3 1500 300\n");
        if (c.withScript) {
            std::filesystem::create_directories(dir.file("src/panning"));
            std::filesystem::create_symlink(kConverterScript, dir.file("src/panning/json_to_pan_file.py"));
        }
        const pantest::ProgramRun run =
            pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi"}, c.environment);
        EXPECT_EQ(run.exitCode, 0);
        // Standard output stays that of a run without pans; nothing about the failed conversion
        // may appear there.
        EXPECT_EQ(run.out, std::string(kWritingLine) + kFinalLine);
        EXPECT_FALSE(pantest::fileExists(dir.file("panDataPointsOut.yaml")));
        expectCrops(dir.file("out.avi"), 5, std::vector<cv::Point>(5, cv::Point(400, 90)));
    }
}

TEST(ProgramEntry, PansTheFixedFilesIgnoresArgumentsAndAlwaysExitsZero) {
    pantest::TempDir withInput;
    pantest::writePatternClip(withInput.file("stitched.avi"), kPanorama, 4, 25);
    // writePatternClip makes an .avi, so the clip is written under such a name first and then
    // given the fixed one that the program opens.
    std::filesystem::rename(withInput.file("stitched.avi"), withInput.file("stitchedVideo.mp4"));
    const pantest::ProgramRun run =
        pantest::runProgram(withInput.path(), {kMainProgram, "other.avi", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kWritingLine) + kFinalLine);
    expectCrops(withInput.file("outputVideo.avi"), 4, std::vector<cv::Point>(4, cv::Point(400, 90)));

    pantest::TempDir empty;
    const pantest::ProgramRun failed = pantest::runProgram(empty.path(), {kMainProgram});
    // Unlike the pan program, which returns 1 here, this one reports the failure in its output
    // alone, so a caller cannot rely on the exit code.
    EXPECT_EQ(failed.exitCode, 0);
    EXPECT_EQ(failed.out, "ERROR: Cannot open the video stream\n");
}

}  // namespace
