// The panning stage end to end, run as the programs users run (scenecast-pan and scenecast), each in a
// fresh process and scratch directory.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "media_tools.h"
#include "pan_test_support.h"
#include "panning/ClippedFrame.h"
#include "panning/pan_entry.h"
#include "panning/pan_tables.h"
#include "panning/window_steps.h"
#include "panning/writeClippedVideo.h"
#include "small_file_system.h"
#include "temp_directory.h"

namespace {

const std::string kPanProgram = SCENECAST_PAN_PROGRAM;
const std::string kMainProgram = SCENECAST_PROGRAM;
const std::string kConverterScript = SCENECAST_CONVERTER_SCRIPT;

// Larger than the window both ways, so the centre can move from 400 to 1200 in x and from 300 to
// 400 in y. A window at rest at (800, 390) therefore shows the region that starts at (400, 90).
const cv::Size kPanorama(1600, 700);
const cv::Size kWindow(800, 600);
const char* const kFinalLine =
    "Error getting next frame. Probably no more frames. Processing will stop now.\n";
// A crop of the right frame correlates far above this; one of another frame near 0.
const double kSameFrameScore = 0.7;
const int kSearchReach = 6;
const char* const kWritingLine = "Writing the pan to the video and producing output...\n";

// A pan of the pan points file; a negative duration stands for an entry without "seconds".
struct Pan : PanEntry {
    // Needed because the tests fill a std::map through operator[], which first creates an empty
    // Pan.
    Pan() = default;
    Pan(int frame, float duration, int x, std::optional<int> y = std::nullopt,
        std::optional<int> targetWidth = std::nullopt)
        : PanEntry{frame, duration, x, y, targetWidth} {}
};

// The YAML a producer of pan files writes; an entry without a duration leaves "seconds" out, one without
// a target y or width leaves those keys out.
std::string panFile(const std::vector<Pan>& pans) {
    if (pans.empty()) return "%YAML:1.0\n---\npanPoints: []\n";
    std::string text = "%YAML:1.0\n---\npanPoints:\n";
    for (const Pan& p : pans) {
        text += "  - { frame_start: " + std::to_string(p.frameStart) +
                ", location: " + std::to_string(p.location);
        // A duration of -1 leaves the key out, which is a different input from seconds: 0 even
        // though the reader takes both as zero.
        if (p.seconds >= 0) text += ", seconds: " + std::to_string(p.seconds);
        if (p.locationY) text += ", location_y: " + std::to_string(*p.locationY);
        if (p.width) text += ", width: " + std::to_string(*p.width);
        text += " }\n";
    }
    return text;
}

// A stand-in for the converter in the run's working directory, where the stage looks first: it writes the
// given pan points file (and an empty ROI file) as its own, and notes the environment it was given. With
// noPanFile it succeeds without writing anything, like a converter that leaves the old files there.
void installConverterStub(const pantest::TempDir& dir, const std::string& panFileText,
                          bool noPanFile = false) {
    // Must be called before the program starts, since the script and the pans it copies have to be
    // in the working directory by then.
    std::filesystem::create_directories(dir.file("src/panning"));
    pantest::writeTextFile(dir.file("given-pans.yaml"), panFileText);
    // Notes the four values on one line with blanks between them and '-' for one that is not set,
    // for example "25 1600x700 800x600 0". The tests read the rate from its start and search for
    // the sizes with their leading blank.
    std::string script =
        "import os, shutil\n"
        "with open('converter-env.txt', 'w') as seen:\n"
        "    seen.write(' '.join(os.environ.get(name, '-') for name in ('SCENECAST_FPS', "
        "'SCENECAST_PANORAMA_SIZE', 'SCENECAST_OUTPUT_SIZE', 'SCENECAST_UPSCALE')))\n";
    if (!noPanFile) {
        // Copying at run time gives the pan files a fresh time stamp, so they count as newer than
        // the tracker file. Without this part the script still ends well but leaves older files as
        // they are.
        script +=
            "shutil.copy('given-pans.yaml', 'panDataPointsOut.yaml')\n"
            "open('initialROIDataOpenCV.yaml', 'w').write('%YAML:1.0\\n---\\npanPoints: []\\n')\n";
    }
    pantest::writeTextFile(dir.file("src/panning/json_to_pan_file.py"), script);
}

struct Expectation {
    // Index 0 belongs to frame 1, because the stage counts its frames from 1 and the output is
    // read from 0.
    std::vector<cv::Point> topLefts;  // per output frame
    std::string stopMessages;         // what the window prints while the stage runs
};

// Where the window must be on every frame: a window of its own, each pan started as the stage starts it
// (the window's motion itself is held to the shared table by ClippedFrameTest).
Expectation expectedWindow(const std::map<int, Pan>& pans, int frames, int fps) {
    // Starts at rest at (800, 390), where the stage puts its window for an 800x600 output.
    ClippedFrame window(800, 390, kWindow.width, kWindow.height, fps);
    Expectation expected;
    testing::internal::CaptureStdout();
    for (int frame = 1; frame <= frames; ++frame) {
        const auto pan = pans.find(frame);
        // Only frames 1 to the last are looked up, so entries for frame 0 or 999 are ignored here
        // just as the stage must ignore them.
        if (pan != pans.end()) {
            // Works on a copy in which a negative duration, the sign for a left out key, becomes
            // the zero that the reader would give.
            Pan started = pan->second;
            started.seconds = std::max(0.0f, started.seconds);
            startPan(window, started, kPanorama, 390);
        }
        // Follows startPan, so the region noted for a start frame already holds the first step of
        // its pan, or the whole of it for a jump.
        window.update();
        expected.topLefts.push_back(window.getRegion(kPanorama.width, kPanorama.height).tl());
    }
    expected.stopMessages = testing::internal::GetCapturedStdout();
    return expected;
}

// Every input frame appears once, in order, as the 800x600 region the window covered.
// framesChecked, when given, leaves the last frames unchecked (a cut input's last frame is decoded from
// what is left of it).
void expectCrops(const std::string& output, int inputFrames, const std::vector<cv::Point>& topLefts,
                 int framesChecked = -1) {
    const std::vector<cv::Mat> frames = pantest::readAllFrames(output);
    // Fatal only for this helper: the calling test goes on after it, so later checks there still
    // run.
    ASSERT_EQ(static_cast<int>(frames.size()), inputFrames);
    for (int i = 0; i < (framesChecked < 0 ? inputFrames : framesChecked); ++i) {
        ASSERT_EQ(frames[i].size(), kWindow) << "frame " << i;
        // The pattern is generated again for frame i. A lost, repeated or swapped frame gives a
        // low score, while a window in the wrong place gives a wrong corner, so the two checks
        // tell these faults apart.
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
        // The rate of the output file and the one handed to the converter; it differs from fps
        // where the stage does not believe the input.
        double writtenFps;
        // The whole number at which the window times its pans. At 29.97 fps it is 29, so a pan of
        // 1.0 s takes 29 frames.
        int timingFps;
        std::vector<Pan> pans;  // in file order
        std::string rateNote;   // on standard error
    };
    const int frames = 36;
    // In the second case the target 1590 is clamped to 1600 - 400 = 1200 and reached in 0.8 x 25 =
    // 20 frames. In the third the pan from frame 12 starts while the one from frame 3 is still
    // running, and must take over from wherever the window then is.
    const std::vector<Case> cases = {
        {"no pans", 25, 25, 25, {}, ""},
        {"first frame start, clamped target, out-of-range starts ignored",
         25,
         25,
         25,
         {{0, 0.5f, 500}, {1, 0.8f, 1590}, {999, 1.0f, 600}},
         ""},
        {"29.97 fps times pans at 29; a new pan replaces a running one",
         29.97,
         29.97,
         29,
         {{3, 1.0f, 1100}, {12, 0.5f, 450}},
         ""},
        {"no duration jumps on the start frame", 25, 25, 25, {{10, -1, 1000}}, ""},
        {"a rate of 100 that the timestamps confirm is not believed: 25 is used",
         100,
         25,
         25,
         {{2, 0.6f, 300}},
         "Frame rate: the input video \"in.avi\" reports 100 fps and its frame timestamps show no rate from "
         "1 "
         "to below 100; using 25 fps.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, frames, c.fps);
        std::map<int, Pan> byFrame;
        std::string echoes;
        for (const Pan& p : c.pans) {
            // A later pan for the same frame replaces an earlier one, but the echo keeps every
            // entry in file order, including those whose frame is never reached.
            byFrame[p.frameStart] = p;
            echoes += std::to_string(p.frameStart) + "\n";
        }
        installConverterStub(dir, panFile(c.pans));

        const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi"});
        // The expectation is made at the timing rate, not the file's rate; using 29.97 for the
        // window would put its steps in other places than the stage does.
        const Expectation expected = expectedWindow(byFrame, frames, c.timingFps);

        EXPECT_EQ(run.exitCode, 0) << run.out << run.err;
        // The order matters: the pan file is read and echoed before the writing line, the stop
        // messages fall while frames are written, and the last line comes when the input ends.
        EXPECT_EQ(run.out, echoes + kWritingLine + expected.stopMessages + kFinalLine);
        EXPECT_EQ(run.err, c.rateNote);
        expectCrops(dir.file("out.avi"), frames, expected.topLefts);
        // The converter plans at the rate the stage uses, for the panorama's size.
        EXPECT_EQ(std::stod(testsupport::readTextFile(dir.file("converter-env.txt"))), c.writtenFps);
        EXPECT_NE(testsupport::readTextFile(dir.file("converter-env.txt")).find(" 1600x700"),
                  std::string::npos);
        cv::VideoCapture output(dir.file("out.avi"));
        // Read back from the finished file, so this checks the rate that a player will see.
        EXPECT_NEAR(output.get(cv::CAP_PROP_FPS), c.writtenFps, 0.01);
        EXPECT_EQ(static_cast<int>(output.get(cv::CAP_PROP_FOURCC)),
                  cv::VideoWriter::fourcc('M', 'P', '4', 'S'));
        // 800x600 needs the Simple profile's level 6, where the library's writer states level 1.
        EXPECT_EQ(testsupport::outputLines(
                      testsupport::runTool("ffprobe", {"-v", "error", "-show_entries", "stream=level", "-of",
                                                       "csv=p=0", dir.file("out.avi")})),
                  std::vector<std::string>{"6"});
    }
}

// How alike two pictures of one size are: normalised correlation, near 1 for the same view.
double likeness(const cv::Mat& a, const cv::Mat& b) {
    // Two pictures of one size give a single score, as the result has W - w + 1 columns and H - h
    // + 1 rows, which is why only (0, 0) is read.
    cv::Mat score;
    cv::matchTemplate(a, b, score, cv::TM_CCOEFF_NORMED);
    return score.at<float>(0, 0);
}

TEST(WriteClippedVideo, TiltsAndZoomsAsThePanFileSaysAtTheOutputSize) {
    struct Case {
        std::string name;
        cv::Size output;
        bool upscale;
        std::vector<Pan> pans;
        std::string note;  // on standard error
    };
    const int frames = 20;
    // The first pan has no duration and so sets place and width at once on frame 1; the third
    // names no width and must keep the 700 reached before. In the second case the panorama is only
    // 700 high, so the widest view of the 16:9 output's shape is 700 x 1280 / 720 = 1244 pixels
    // wide.
    const std::vector<Case> cases = {
        {"tilt and zoom at 640x360, then a pan in x alone keeps the width",
         {640, 360},
         false,
         {{1, 0.0f, 900, 300, 1000}, {6, 0.5f, 1200, 450, 700}, {14, 0.4f, 500, {}, {}}},
         ""},
        {"a panorama lower than the output, upscaled",
         {1280, 720},
         true,
         {{4, 0.4f, 900, 400, 900}, {12, 0.2f, 1500, {}, 100}},
         "The input video \"in.avi\" is 1600x700: the window starts at 1244x700, its view scaled up to "
         "1280x720.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, frames, 25);
        installConverterStub(dir, panFile(c.pans));
        std::vector<std::string> argv = {
            kPanProgram, "in.avi", "out.avi", "--size",
            std::to_string(c.output.width) + "x" + std::to_string(c.output.height)};
        // Without this option the same panorama would be too low for a 1280x720 window.
        if (c.upscale) argv.push_back("--upscale");
        const pantest::ProgramRun run = pantest::runProgram(dir.path(), argv);
        ASSERT_EQ(run.exitCode, 0) << run.out << run.err;
        EXPECT_EQ(run.err, c.note);
        const std::string seen = testsupport::readTextFile(dir.file("converter-env.txt"));
        // The converter has to be told the output size and whether upscaling is allowed, or it
        // would plan for another window than the one the stage moves.
        EXPECT_NE(seen.find(" 1600x700 " + std::to_string(c.output.width) + "x" +
                            std::to_string(c.output.height) + (c.upscale ? " 1" : " 0")),
                  std::string::npos)
            << seen;

        // The window as a picture of the run replays it from the pan file: it must be the stage's.
        PanRun replayed;
        std::string problem;
        // Reads the file that the stub left in the run's directory, so the replay starts from the
        // same input as the stage and not from the test's own list of pans.
        ASSERT_TRUE(readPanTablesQuietly(dir.file("panDataPointsOut.yaml"), replayed.tables, problem))
            << problem;
        replayed.clippedWidth = c.output.width;
        replayed.clippedHeight = c.output.height;
        replayed.upscale = c.upscale;
        replayed.dWidth = kPanorama.width;
        replayed.dHeight = kPanorama.height;
        // One region per frame, in frame order, sized as the zoom stood on that frame.
        const std::vector<cv::Rect> regions = replayWindow(replayed, frames);
        ASSERT_EQ(static_cast<int>(regions.size()), frames);
        const std::vector<cv::Mat> written = pantest::readAllFrames(dir.file("out.avi"));
        ASSERT_EQ(static_cast<int>(written.size()), frames);
        for (int i = 0; i < frames; ++i) {
            ASSERT_EQ(written[i].size(), c.output) << "frame " << i;
            // A pattern that depends on the frame number, so a right region taken from a wrong
            // frame does not match either.
            const cv::Mat source = pantest::patternFrame(kPanorama, i);
            cv::Mat expected;
            cv::resize(source(regions[i]), expected, c.output, 0, 0, cv::INTER_AREA);
            // A view a twentieth wider, or of the frame before, must be clearly less alike.
            const cv::Rect wider = (regions[i] + cv::Size(regions[i].width / 20, regions[i].height / 20)) &
                                   cv::Rect(cv::Point(0, 0), kPanorama);
            cv::Mat other;
            // The wider region was cut to the panorama first, because taking a region beyond the
            // edge of a picture throws.
            cv::resize(source(wider), other, c.output, 0, 0, cv::INTER_AREA);
            const double score = likeness(written[i], expected);
            EXPECT_GT(score, kSameFrameScore) << "frame " << i << " region " << regions[i];
            // The fixed limit alone could also be met by a view with a slightly wrong zoom; the
            // lead over the wider view is what pins the width down.
            EXPECT_GT(score, likeness(written[i], other) + 0.1) << "frame " << i << " region " << regions[i];
        }
    }
}

TEST(WriteClippedVideo, ReportedRateOfAProgramStreamIsReplacedByItsTimestamps) {
    // An MPEG program stream whose frames are too large for the muxer's packets reports 90000 fps.
    pantest::TempDir dir;
    // Random noise hardly compresses, so at this size each frame becomes large enough to bring
    // about the odd rate.
    const cv::Size large(4000, 1000);
    const int frames = 8;
    {
        // The writer lives in a block of its own: the file is complete only once the writer is
        // destroyed, and it is opened for reading right after.
        cv::VideoWriter writer(dir.file("in.mpeg"), cv::VideoWriter::fourcc('M', 'P', '4', 'S'), 29.97, large,
                               true);
        cv::Mat noise(large, CV_8UC3);
        // A fixed seed gives the same noise, and so the same frame sizes, on every run.
        cv::RNG random(7);
        for (int i = 0; i < frames; ++i) {
            random.fill(noise, cv::RNG::UNIFORM, 0, 256);
            writer.write(noise);
        }
    }
    // Guards the fixture: with a believable rate in the file, the checks below would no longer
    // test the replacement.
    ASSERT_GE(cv::VideoCapture(dir.file("in.mpeg")).get(cv::CAP_PROP_FPS), 100)
        << "the fixture no longer shows it";
    installConverterStub(dir, panFile({}));
    const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, "in.mpeg", "out.avi"});
    EXPECT_EQ(run.exitCode, 0) << run.err;
    EXPECT_NE(run.err.find("reports 90000 fps; its frame timestamps show 29.97 fps, which is used."),
              std::string::npos)
        << run.err;
    // The converter gets the exact fraction, about 29.970030. The tolerance is tight enough to
    // refuse the rounded 29.97, which is off by about 0.00003.
    EXPECT_NEAR(std::stod(testsupport::readTextFile(dir.file("converter-env.txt"))), 30000.0 / 1001, 1e-6);
    EXPECT_NEAR(cv::VideoCapture(dir.file("out.avi")).get(cv::CAP_PROP_FPS), 29.97, 0.01);
    EXPECT_EQ(static_cast<int>(pantest::readAllFrames(dir.file("out.avi")).size()), frames);
}

TEST(WriteClippedVideo, JumpPrintsItsStopOnTheStartFrame) {
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, 12, 25);
    installConverterStub(dir, panFile({{10, -1, 1000}}));
    const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, "in.avi", "out.avi"});
    // The entry has no duration, so the window is on its target after one update and reports the
    // stop once. The whole output is compared, which rules out a second message on a later frame.
    EXPECT_EQ(run.out, std::string("10\n") + kWritingLine + "Motion has stopped\n" + kFinalLine);
}

TEST(WriteClippedVideo, UnusableInputOrOutputFailsWithOneLine) {
    struct Case {
        std::string name;
        std::vector<std::string> arguments;
        // 1 stands for input or output that cannot be used, 2 for a wrong call.
        int exitCode;
        std::string printed;
    };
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
    // One directory serves all the cases, because none of them may write out.avi; a file left by
    // one would make the check of every later case fail.
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, 3, 25);
    // As wide as the window but two rows too low, so the height by itself must lead to the
    // refusal.
    pantest::writePatternClip(dir.file("small.avi"), {800, 598}, 3, 25);
    installConverterStub(dir, panFile({}));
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
    // The real converter is linked to the place where the stage looks first, so the name passes
    // through the whole chain and not just to a stub.
    std::filesystem::create_symlink(kConverterScript, dir.file("src/panning/json_to_pan_file.py"));
    // Quotes and a command substitution: harmless only if no shell ever sees the name.
    // A leading '-' that must not make it an option.
    const std::string trackerName = "-walk $(touch injected) \"q\";.txt";
    std::string tracker;
    // Each line holds a number, x and y. The subject walks right by 14 pixels a frame, from 742 on
    // the first line (k = 2) to 1526 on the last (k = 58), and so leaves the resting window, which
    // covers x 400 to 1200.
    for (int k = 2; k < frames - 1; ++k) {
        tracker += std::to_string(k) + " " + std::to_string(700 + 14 * (k + 1)) + " 300\n";
    }
    pantest::writeTextFile(dir.file(trackerName), tracker);

    // The "--" ends the options, so the name that starts with a dash is taken as the third
    // argument.
    const pantest::ProgramRun run =
        pantest::runProgram(dir.path(), {kPanProgram, "--", "in.avi", "out.avi", trackerName});

    EXPECT_EQ(run.exitCode, 0) << run.err;
    // This file would exist if a shell had run the command substitution in the name.
    EXPECT_FALSE(pantest::fileExists(dir.file("injected")));
    ASSERT_TRUE(pantest::fileExists(dir.file("initialROIDataOpenCV.yaml"))) << run.err;
    // The stage must read what the converter wrote: take the pans back through the reader.
    panPointsFilename = dir.file("panDataPointsOut.yaml");
    std::map<int, float> times;
    std::map<int, int> locations;
    testing::internal::CaptureStdout();
    getPanningPoints(times, locations);
    const std::string echoes = testing::internal::GetCapturedStdout();
    ASSERT_FALSE(times.empty()) << "the walk should need pans";
    std::map<int, Pan> byFrame;
    // The reader fills both maps for each entry, so every start frame has a location. No target y
    // or width is set, as these two maps do not carry them.
    for (const auto& [frame, seconds] : times) byFrame[frame] = {frame, seconds, locations[frame], {}, {}};
    const Expectation expected = expectedWindow(byFrame, frames, 25);
    EXPECT_EQ(run.out, echoes + kWritingLine + expected.stopMessages + kFinalLine);
    expectCrops(dir.file("out.avi"), frames, expected.topLefts);
    // Tracker line k is frame k + 2: on every frame with a detection, the subject is well inside the window.
    for (int k = 2; k < frames - 1; ++k) {
        const int subjectX = 700 + 14 * (k + 1);
        // Output index k + 1 is frame k + 2, as indices start at 0 and frames at 1. The region's
        // left edge plus 400 gives the window's centre.
        const int windowCentre = expected.topLefts[k + 1].x + kWindow.width / 2;
        // Allows 400 - 50 = 350 pixels between subject and centre, so the subject stays at least
        // 50 pixels inside the edge.
        EXPECT_LT(std::abs(subjectX - windowCentre), kWindow.width / 2 - 50) << "frame " << k + 2;
    }
}

// A copy of scenecast-pan in prefix/bin with the converter, if given, at converterPlace under prefix:
// the program then finds exactly the converters the test lays out.
std::string installPanProgram(const pantest::TempDir& prefix, const std::string& converterPlace) {
    std::filesystem::create_directories(prefix.file("bin"));
    const std::string program = prefix.file("bin/scenecast-pan");
    std::filesystem::copy_file(kPanProgram, program);
    // An empty place installs the program alone, for runs that must find no converter near it.
    if (!converterPlace.empty()) {
        std::filesystem::create_directories(std::filesystem::path(prefix.file(converterPlace)).parent_path());
        std::filesystem::copy_file(kConverterScript, prefix.file(converterPlace));
        // The converter imports its window model and its framing from its own directory.
        for (const char* module : {"window_motion.py", "framing.py"}) {
            const std::filesystem::path source =
                std::filesystem::path(kConverterScript).parent_path() / module;
            std::filesystem::copy_file(
                source, std::filesystem::path(prefix.file(converterPlace)).parent_path() / module);
        }
    }
    return program;
}

TEST(WriteClippedVideo, WhenTheConverterFailsOrItsFilesCannotBeUsedNothingIsPanned) {
    const std::string oldPans = panFile({{2, 1.0f, 1500}});
    // Every failure must close with this text, also where the converter's own message comes first,
    // so that a user sees that no video was made.
    const std::string end = "; no pan is applied and no video is written.\n";
    struct Case {
        std::string name;
        std::string converter;  // "real" (the project's), "stub" (installConverterStub), "stale", "none"
        std::string stubPans;   // what the stub writes
        std::vector<std::string> environment;
        std::string error;  // the start of standard error, and its end unless empty
    };
    const std::vector<Case> cases = {
        {"no script anywhere",
         "none",
         "",
         {},
         "ERROR: No converter script: neither src/panning/json_to_pan_file.py"},
        {"no python on the PATH",
         "real",
         "",
         {"PATH=/nonexistent"},
         "ERROR: The pan converter could not be started (python: No such file or directory) on the tracker "
         "file "
         "\"tracking_output.txt\""},
        {"a bad tracker file", "real", "", {}, "json_to_pan_file.py: tracking_output.txt:2: "},
        {"the old files left in place",
         "stale",
         "",
         {},
         "ERROR: The pan file \"initialROIDataOpenCV.yaml\" "
         "cannot be used: it is older than the tracker file \"tracking_output.txt\""},
        {"another run's file",
         "stub",
         "%YAML:1.0\n---\nrunId: \"someone-else\"\npanPoints: []\n",
         {},
         "ERROR: The pan file \"panDataPointsOut.yaml\" cannot be used: it is not from this run of the "
         "converter "
         "(run id someone-else, expected "},
        {"a file the YAML reader never finishes",
         "stub",
         "%YAML:1.0\n---\npanPoints:!!binary\n  - {location: 700, seconds: 0.5, frame_start: 3}\n 1, 2]\n",
         {},
         "ERROR: The pan file \"panDataPointsOut.yaml\" cannot be used: the YAML reader did not finish "
         "within 2 s"},
        {"a file the YAML reader aborts on",
         "stub",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5, : 1}\n",
         {},
         "ERROR: The pan file \"panDataPointsOut.yaml\" cannot be used: it cannot be read as YAML"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::TempDir prefix;
        // Run from a prefix without a converter, so that the only script it can find is the one a
        // case puts into the working directory.
        const std::string program = installPanProgram(prefix, "");
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, 5, 25);
        // A previous run's pan files, older than the tracker file written after them.
        pantest::writeTextFile(dir.file("panDataPointsOut.yaml"), oldPans);
        pantest::writeTextFile(dir.file("initialROIDataOpenCV.yaml"), "%YAML:1.0\n---\npanPoints: []\n");
        // A full minute back, so that the files are older than the tracker file even where the
        // file system keeps coarse time stamps.
        const auto past = std::filesystem::file_time_type::clock::now() - std::chrono::seconds(60);
        std::filesystem::last_write_time(dir.file("panDataPointsOut.yaml"), past);
        std::filesystem::last_write_time(dir.file("initialROIDataOpenCV.yaml"), past);
        // In the bad file the second line is not a position, and the expected message names that
        // line with ":2:".
        pantest::writeTextFile(dir.file("tracking_output.txt"),
                               c.name == "a bad tracker file" ? "2 1500 300\nx\n" : "2 1500 300\n");
        if (c.converter == "real") {
            std::filesystem::create_directories(dir.file("src/panning"));
            std::filesystem::create_symlink(kConverterScript, dir.file("src/panning/json_to_pan_file.py"));
        } else if (c.converter == "stub" || c.converter == "stale") {
            // The stale variant runs the stub without letting it write pan files. It ends well,
            // and only the age of the files tells that they are not its own.
            installConverterStub(dir, c.stubPans, c.converter == "stale");
        }
        const pantest::ProgramRun run =
            pantest::runProgram(dir.path(), {program, "in.avi", "out.avi"}, c.environment);
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_EQ(run.out, "");
        // Searching backwards from position 0 can match only at the very start, so this is a test
        // for a prefix.
        EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
        // The shorter of the two lengths keeps the start position from wrapping below zero, which
        // would make substr throw when the error text is shorter than the ending.
        EXPECT_EQ(run.err.substr(run.err.size() - std::min(run.err.size(), end.size())), end) << run.err;
        EXPECT_FALSE(pantest::fileExists(dir.file("out.avi")));
    }
}

// Plain text in place of a video, so an untouched file can be told from a rewritten one by
// comparing its content.
const char* const kPreviousOutput = "a video of an earlier run";

// The number in "... N frames written to ..." or "... holds the N frames read".
int framesNamedIn(const std::string& message, const std::string& before) {
    // Gives the number right after the given words: "holds the 9 frames" with "holds the " gives
    // 9. When the words do not occur the result is -1, which no count of frames can equal.
    const std::size_t at = message.find(before);
    return at == std::string::npos ? -1 : std::atoi(message.c_str() + at + before.size());
}

TEST(WriteClippedVideo, MediaThatIsNotWhatItSeemsGivesNoOutputOrAShortenedOneThatSaysSo) {
    pantest::TempDir dir;
    const int frames = 16;
    pantest::writePatternClip(dir.file("good.avi"), kPanorama, frames, 25);
    pantest::writePatternClip(dir.file("empty.avi"), kPanorama, 0, 25);
    // Only about half of the file is kept, so how many frames survive depends on the encoder; the
    // case therefore takes the number from the message.
    testsupport::writeCutCopy(dir.file("good.avi"), dir.file("cut.avi"), 0.5);
    testsupport::writeCopyWithDamagedFrame(dir.file("good.avi"), dir.file("damaged.avi"), 9);
    testsupport::writeRandomBytes(dir.file("random.avi"), 50000);
    testsupport::writePng(dir.file("picture.mp4"), pantest::patternFrame(kPanorama, 0));
    installConverterStub(dir, panFile({}));
    struct Case {
        std::string input;
        int exitCode;
        std::string message;  // on standard error
        int framesWritten;    // -1: none, the previous output stays; 0: as many as the message says
        bool lastFrameCut = false;
    };
    // Status 4 marks a video that was written but is shorter than its input claims, 1 one that was
    // not written at all. The damaged clip loses everything from the damaged frame on: frames 0 to
    // 8 remain, which makes 9 of 16.
    const std::vector<Case> cases = {
        {"good.avi", 0, "", frames},
        {"cut.avi", 4, "ERROR: cut.avi: ", 0, true},
        {"damaged.avi", 4, "9 of the 16 frames its container gives can be read", 9},
        {"empty.avi", 1, "ERROR: empty.avi opens, but no frame can be read from it", -1},
        {"random.avi", 1, "ERROR: random.avi cannot be opened as a video", -1},
        {"picture.mp4", 1, "ERROR: picture.mp4 is a single picture, not a video", -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.input);
        // Put back before each case, as the runs that succeed or shorten the video replace it.
        pantest::writeTextFile(dir.file("out.avi"), kPreviousOutput);
        const pantest::ProgramRun run = pantest::runProgram(dir.path(), {kPanProgram, c.input, "out.avi"});
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
        if (c.framesWritten < 0) {
            EXPECT_EQ(testsupport::readTextFile(dir.file("out.avi")), kPreviousOutput);
            continue;
        }
        // Where the case fixes no number, the message is taken at its word and the file is then
        // checked against it.
        const int written = c.framesWritten > 0 ? c.framesWritten : framesNamedIn(run.err, "holds the ");
        if (c.exitCode != 0) {
            EXPECT_EQ(framesNamedIn(run.err, "holds the "), written) << run.err;
        }
        EXPECT_GT(written, 0);
        // A complete run may have all 16 frames, a shortened one must have fewer.
        EXPECT_LT(written, c.exitCode == 0 ? frames + 1 : frames);
        // There are no pans, so the window rests: centre (800, 390) less half of 800x600 gives
        // (400, 90) on every frame.
        expectCrops(dir.file("out.avi"), written, std::vector<cv::Point>(written, cv::Point(400, 90)),
                    c.lastFrameCut ? written - 1 : written);
    }
    // The full listing shows that no run left a temporary file beside its output.
    EXPECT_EQ(testsupport::fileNamesIn(dir.path()),
              (std::vector<std::string>{"converter-env.txt", "cut.avi", "damaged.avi", "empty.avi",
                                        "given-pans.yaml", "good.avi", "initialROIDataOpenCV.yaml", "out.avi",
                                        "panDataPointsOut.yaml", "picture.mp4", "random.avi", "src"}));
}

TEST(WriteClippedVideo, AFullDiskFailsTheRunAndKeepsThePreviousOutput) {
    testsupport::SmallFileSystem disk(200);
    if (!disk.available()) GTEST_SKIP() << "mounting a small file system needs root";
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("in.avi"), kPanorama, 12, 25);
    installConverterStub(dir, panFile({}));
    // The earlier output lies on the small disk itself, where a careless write would destroy it.
    pantest::writeTextFile(disk.file("out.avi"), kPreviousOutput);

    const pantest::ProgramRun run =
        pantest::runProgram(dir.path(), {kPanProgram, "in.avi", disk.file("out.avi")});
    EXPECT_EQ(run.exitCode, 1);
    EXPECT_NE(run.err.find("ERROR: Cannot write " + disk.file("out.avi")), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readTextFile(disk.file("out.avi")), kPreviousOutput);
    // The unfinished file must be gone as well, or it would go on filling the disk.
    EXPECT_EQ(testsupport::fileNamesIn(disk.path()), std::vector<std::string>{"out.avi"});
}

TEST(WriteClippedVideo, AnOutputRemovedDuringTheRunFailsItAndKeepsThePreviousOne) {
    pantest::TempDir dir;
    // Many frames, so that the run is still busy when its file is removed.
    pantest::writePatternClip(dir.file("in.avi"), {1000, 600}, 120, 25);
    installConverterStub(dir, panFile({}));
    pantest::writeTextFile(dir.file("out.avi"), kPreviousOutput);
    testsupport::RunningProgram program(dir.path(), {kPanProgram, "in.avi", "out.avi"});
    // The stage prints this line when it starts on the video, so the file being written should
    // exist by the time the loop below looks for it.
    ASSERT_TRUE(program.waitForOutput(kWritingLine, 120));
    // The stage writes under a hidden temporary name beside the output, and out.avi keeps its old
    // content until the new video is complete. Only the temporary file is removed here.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename().string().rfind(".out.partial-", 0) == 0)
            std::filesystem::remove(entry.path());
    const pantest::ProgramRun run = program.finish();
    EXPECT_EQ(run.exitCode, 1) << run.err;
    EXPECT_NE(run.err.find("ERROR: Cannot write out.avi: the file being written"), std::string::npos)
        << run.err;
    EXPECT_NE(run.err.find("was removed during the run"), std::string::npos) << run.err;
    EXPECT_EQ(testsupport::readTextFile(dir.file("out.avi")), kPreviousOutput);
}

TEST(WriteClippedVideo, ASignalStopsTheRunWithAPlayableVideoOfEveryFrameSoFar) {
    pantest::TempDir dir;
    // Long enough that the run is still going when the signal arrives.
    const int frames = 120;
    pantest::writePatternClip(dir.file("in.avi"), {1000, 600}, frames, 25);
    installConverterStub(dir, panFile({}));
    // The status is 128 plus the signal's number, as shells report it: 2 for SIGINT gives 130 and
    // 15 for SIGTERM gives 143.
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        SCOPED_TRACE(signal);
        // A signal that comes before the first frame leaves no file; the earlier case's must not count.
        std::filesystem::remove(dir.file("out.avi"));
        testsupport::RunningProgram program(dir.path(), {kPanProgram, "in.avi", "out.avi"});
        ASSERT_TRUE(program.waitForOutput(kWritingLine, 120));
        program.sendSignal(signal);
        const pantest::ProgramRun run = program.finish();

        EXPECT_EQ(run.exitCode, status) << run.err;
        const std::string name = signal == SIGINT ? "SIGINT" : "SIGTERM";
        // The count in the message is what the file is held to below. It can be 0 when the signal
        // comes before the first frame, and then no file may exist.
        const int written = framesNamedIn(run.err, "Panning stopped by " + name + ": ");
        EXPECT_NE(run.err.find(written > 0 ? " frames written to out.avi" : " frames written to no file"),
                  std::string::npos)
            << run.err;
        // A full count would mean that the run ended by itself and the signal tested nothing.
        EXPECT_LT(written, frames) << "the run was not stopped";
        const std::vector<cv::Mat> output = pantest::readAllFrames(dir.file("out.avi"));
        // Also holds for a count of 0, where no file exists and no frame is read.
        EXPECT_EQ(static_cast<int>(output.size()), written);
        if (!output.empty()) {
            // With written frames in the file, its last one must show input frame written - 1, so
            // the video ends just where the count says.
            const cv::Mat last = pantest::patternFrame({1000, 600}, written - 1);
            // The window starts at x 800, clamped to 600 in a frame 1000 wide.
            EXPECT_GT(pantest::locateCrop(output.back(), last, {200, 0}, 0).score, kSameFrameScore);
        }
        // The output is listed only when frames were written, and no temporary name is listed at
        // all, so a leftover partial file fails the comparison.
        std::vector<std::string> expectedFiles = {
            "converter-env.txt",         "given-pans.yaml",       "in.avi",
            "initialROIDataOpenCV.yaml", "panDataPointsOut.yaml", "src"};
        if (written > 0) expectedFiles.push_back("out.avi");
        std::sort(expectedFiles.begin(), expectedFiles.end());
        EXPECT_EQ(testsupport::fileNamesIn(dir.path()), expectedFiles);
    }
}

// A converter that never ends is stopped at its time limit, and one that is running when the stage is
// stopped gets the signal once, in a process group of its own; either way nothing is written.
TEST(WriteClippedVideo, AConverterThatHangsOrIsRunningWhenTheStageStopsEndsTheStage) {
    struct Case {
        std::string name;
        int signal;  // sent to the stage once the converter runs; 0: none
        int exitCode;
        std::string error;  // the start of the stage's last line
    };
    // The hanging converter gets a limit of 0.5 s, which the message names as 1 s. The stopped one
    // ends with 128 + 2 = 130, like a run that is stopped while it pans.
    const std::vector<Case> cases = {
        {"hangs", 0, 1, "ERROR: The pan converter took longer than its 1 s (set SCENECAST_CONVERTER_SECONDS"},
        {"stopped", SIGINT, 130, "Panning stopped by SIGINT while the converter planned the pans: no video"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, 3, 25);
        pantest::writeTextFile(dir.file("tracking_output.txt"), "2 1500 300\n");
        std::filesystem::create_directories(dir.file("src/panning"));
        pantest::writeTextFile(dir.file("src/panning/json_to_pan_file.py"),
                               "import os, signal, sys, time\n"
                               "def stop(number, _):\n"
                               "    open('converter-signals.txt', 'a').write(f'{number} ')\n"
                               "    sys.exit(128 + number)\n"
                               "signal.signal(signal.SIGINT, stop)\n"
                               "open('converter-group.txt', 'w').write(f'{os.getpgrp()} {os.getpid()}')\n"
                               "print('converter running', file=sys.stderr, flush=True)\n"
                               "while True:\n"
                               "    time.sleep(0.02)\n");
        // The stopped one has its own limit of a minute, so the signal comes first.
        testsupport::RunningProgram program(
            dir.path(), {kPanProgram, "in.avi", "out.avi"},
            {c.signal != 0 ? "SCENECAST_CONVERTER_SECONDS" : "SCENECAST_CONVERTER_SECONDS=0.5"});
        // A busy machine may stop the hanging one before it has said anything.
        if (c.signal != 0) {
            // The script prints this only after it has set its signal handler, so the signal
            // cannot arrive before the handler is ready to note it.
            ASSERT_TRUE(program.waitForOutput("converter running", 30));
            program.sendSignal(c.signal);
        }
        const pantest::ProgramRun run = program.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << run.err;
        EXPECT_NE(run.err.find(c.error), std::string::npos) << run.err;
        EXPECT_FALSE(pantest::fileExists(dir.file("out.avi")));
        // The hanging converter may have been ended before it wrote its files, so only the stopped
        // one is asked about them.
        if (c.signal == 0) continue;
        std::istringstream group(testsupport::readTextFile(dir.file("converter-group.txt")));
        // The start values differ on purpose: if the file is missing or empty nothing is read, and
        // the comparison below fails instead of passing on two equal zeros.
        pid_t leader = 0, converter = 1;
        group >> leader >> converter;
        EXPECT_EQ(leader, converter) << "the converter leads a process group of its own";
        // The script adds a number for each signal it gets, so a second delivery would read "2 2
        // ".
        EXPECT_EQ(testsupport::readTextFile(dir.file("converter-signals.txt")),
                  std::to_string(c.signal) + " ");
    }
}

TEST(WriteClippedVideo, WithoutTheWorkingDirectorysConverterUsesTheProgramsAndSaysWhich) {
    struct Case {
        std::string place;  // under the installation prefix
        std::string said;
    };
    const std::vector<Case> cases = {
        {"bin/json_to_pan_file.py", "beside the program"},
        {"share/scenecast/json_to_pan_file.py", "installed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.place);
        pantest::TempDir dir;
        pantest::TempDir prefix;
        // The program is copied to a prefix with the converter at this one place, and the working
        // directory has none, so the stage has to fall back to it.
        const std::string program = installPanProgram(prefix, c.place);
        pantest::writePatternClip(dir.file("in.avi"), kPanorama, 5, 25);
        pantest::writeTextFile(dir.file("tracking_output.txt"), "2 1500 300\n3 1500 300\n");
        const pantest::ProgramRun run = pantest::runProgram(dir.path(), {program, "in.avi", "out.avi"});
        EXPECT_EQ(run.exitCode, 0);
        // The stage's line comes first; the converter may add its own after it.
        const std::string said =
            "No src/panning/json_to_pan_file.py in the working directory; using the converter " + c.said +
            ": " + prefix.file(c.place) + "\n";
        EXPECT_EQ(run.err.substr(0, said.size()), said) << run.err;
        // The directory held no pan file before, so its presence shows that the converter was run
        // and not merely named.
        EXPECT_TRUE(pantest::fileExists(dir.file("panDataPointsOut.yaml")));
    }
}

TEST(ProgramEntry, PansTheFixedFilesIgnoresArgumentsAndExitsWithTheStageStatus) {
    pantest::TempDir withInput;
    pantest::writePatternClip(withInput.file("stitched.avi"), kPanorama, 4, 25);
    installConverterStub(withInput, panFile({}));
    // The program takes no file names: it reads stitchedVideo.mp4 and writes outputVideo.avi in
    // its working directory. The clip is made under another name and moved to the fixed one.
    std::filesystem::rename(withInput.file("stitched.avi"), withInput.file("stitchedVideo.mp4"));
    const pantest::ProgramRun run =
        pantest::runProgram(withInput.path(), {kMainProgram, "other.avi", "--help"});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.out, std::string(kWritingLine) + kFinalLine);
    expectCrops(withInput.file("outputVideo.avi"), 4, std::vector<cv::Point>(4, cv::Point(400, 90)));

    // An empty directory has no input, so the stage fails, and its status and message must come
    // through the program unchanged.
    pantest::TempDir empty;
    const pantest::ProgramRun failed = pantest::runProgram(empty.path(), {kMainProgram});
    EXPECT_EQ(failed.exitCode, 1);
    EXPECT_EQ(failed.out, "ERROR: Cannot open the video stream\n");
}

}  // namespace
