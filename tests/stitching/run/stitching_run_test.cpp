// Whole runs of scenecast-stitch on small generated scenes: what reaches stitchedVideo.mpeg, in which
// order, and what the run reports.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "damaged_media.h"
#include "media_tools.h"
#include "program_run.h"
#include "sample_scene.h"
#include "small_file_system.h"
#include "stitch_program.h"
#include "stitching/lens/lens_model.h"
#include "temp_directory.h"
#include "video_frames.h"

namespace {

using testsupport::TempDirectory;
using testsupport::writeTextFile;

constexpr int kFrames = 60;
constexpr double kFps = 5;  // a low rate makes one-second settings short cycles
constexpr int kShortFrames = 40;
constexpr int kBrokenFrom = 25;
constexpr int kDamagedFrame = 30;
constexpr int kDarkFrames = 5;    // the "dark" cameras start black
constexpr int kLongFrames = 150;  // with a calibration every five, a run still going when a signal comes

// Frame set k is coded in the brightness of the outer cameras: camera 0 at level k % 8, camera 2 at level
// k / 8, so every frame set of the clip has its own pair of levels.
double codedGain(int camera, int frameSet) {
    int level = camera == 0 ? frameSet % 8 : frameSet / 8 % 8;
    return camera == 1 ? 0.9 : 0.5 + 0.07 * level;
}

class StitchRunTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        scene = std::make_unique<sample::SampleScene>(smallStitchScene(kFrames, kFps));
        for (int camera = 0; camera < 3; ++camera) {
            writeCamera(clip("plain", camera), camera, kFrames, false);
            writeCamera(clip("dark", camera), camera, kFrames, false, kFrames, kFps, kDarkFrames);
            writeCamera(clip("coded", camera), camera, kFrames, true);
        }
        writeCamera(clip("short", 1), 1, kShortFrames, false);
        writeCamera(clip("broken", 1), 1, kFrames, false, kBrokenFrom);
        writeCamera(clip("broken", 2), 2, kFrames, false, kBrokenFrom);
        writeCamera(clip("noise", 1), 1, 10, false, 0);
        writeCamera(clip("empty", 1), 1, 0, false);
        writeCamera(clip("slow", 1), 1, kFrames, false, kFrames, 2 * kFps);
        testsupport::writeCutCopy(clip("plain", 1), clip("cut", 1), 0.6);
        testsupport::writeCopyWithDamagedFrame(clip("plain", 1), clip("damaged", 1), kDamagedFrame);
        testsupport::writeRandomBytes(clips->file("random1.avi"), 50000);
        testsupport::writePng(clips->file("picture1.mp4"), scene->cameraFrame(1, 0));
        const testsupport::ProgramRun sound = testsupport::runTool(
            "ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "sine=d=1", clips->file("sound1.m4a")});
        ASSERT_EQ(sound.exitCode, 0) << sound.err;
    }
    static void TearDownTestSuite() {
        scene.reset();
        clips.reset();
    }

    // Cameras long enough for a run that is still going when a test acts on it.
    static void writeLongClips() {
        if (std::filesystem::exists(clip("long", 2))) return;
        for (int camera = 0; camera < 3; ++camera)
            writeCamera(clip("long", camera), camera, kLongFrames, false);
    }

    static std::string clip(const std::string& kind, int camera) {
        return clips->file(kind + std::to_string(camera) + ".avi");
    }

    // From frame noiseFrom on, the camera shows noise unrelated to the scene; before blackUntil it is black.
    static void writeCamera(const std::string& path, int camera, int frames, bool coded,
                            int noiseFrom = kFrames, double fps = kFps, int blackUntil = 0) {
        cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), fps, cv::Size(320, 240),
                               true);
        ASSERT_TRUE(writer.isOpened()) << path;
        for (int k = 0; k < frames; ++k) {
            cv::Mat frame = scene->cameraFrame(camera, k % kFrames);
            if (k >= noiseFrom) cv::randu(frame, cv::Scalar::all(0), cv::Scalar::all(256));
            if (k < blackUntil) frame.setTo(cv::Scalar::all(0));
            if (coded) frame.convertTo(frame, -1, codedGain(camera, k));
            writer << frame;
        }
    }

    // Runs the program in a fresh working directory holding a stitching.ini of the given lines.
    StitchRun stitch(const std::vector<std::string>& settings, const std::vector<std::string>& inputs) {
        writeSettings(work.path(), settings);
        return runStitchProgram(work.path(), inputs);
    }
    static void writeSettings(const std::string& directory, const std::vector<std::string>& settings) {
        std::string ini;
        for (const std::string& line : settings) ini += line + "\n";
        writeTextFile(directory + "/stitching.ini", ini);
    }
    std::vector<cv::Mat> output() const {
        return testsupport::readAllFrames(work.file("stitchedVideo.mpeg"));
    }
    bool outputExists() const { return std::filesystem::exists(work.file("stitchedVideo.mpeg")); }

    static std::unique_ptr<TempDirectory> clips;
    static std::unique_ptr<sample::SampleScene> scene;
    TempDirectory work;
};

std::unique_ptr<TempDirectory> StitchRunTest::clips;
std::unique_ptr<sample::SampleScene> StitchRunTest::scene;

// Mean grey level of a band of columns of a panorama (fractions of its width), in rows below the scene's
// moving subject.
double bandMean(const cv::Mat& panorama, double from, double to) {
    cv::Rect band(static_cast<int>(from * panorama.cols), panorama.rows * 68 / 100,
                  static_cast<int>((to - from) * panorama.cols), panorama.rows * 17 / 100);
    cv::Mat grey;
    cv::cvtColor(panorama(band), grey, cv::COLOR_BGR2GRAY);
    return cv::mean(grey)[0];
}

double median(std::vector<double> values) {
    std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
    return values[values.size() / 2];
}

// Output frames whose left band is far from the others': with the seam tint, a panorama composed without it
// is twice as bright there.
std::set<int> tintedUnlikeTheOthers(const std::vector<cv::Mat>& frames) {
    std::vector<double> left;
    for (const cv::Mat& frame : frames) left.push_back(bandMean(frame, 0.03, 0.16));
    const double typical = median(left);
    std::set<int> unlike;
    for (size_t k = 0; k < left.size(); ++k)
        if (std::fabs(left[k] - typical) > 0.2 * typical) unlike.insert(static_cast<int>(k));
    return unlike;
}

// The frame sets (from 0) that began a calibration cycle: the first, and each one a recalibration line names.
std::set<int> cycleStarts(const std::string& errors) {
    std::set<int> starts{0};
    for (const std::string& line : linesStartingWith(errors, "Recalibration at frame set ")) {
        int frameSet = 0;
        if (std::sscanf(line.c_str(), "Recalibration at frame set %d", &frameSet) == 1)
            starts.insert(frameSet - 1);
    }
    return starts;
}

TEST_F(StitchRunTest, SeveralCyclesGiveEveryFrameSetOnceInInputOrderShowingTheScene) {
    // Features found below full resolution, so that workers must start from the work-scale cameras.
    StitchRun run = stitch({"RedoStitching = 1", "ExpoCompensatorType = no", "WorkMegapix = 0.05"},
                           {clip("coded", 0), clip("coded", 1), clip("coded", 2)});
    ASSERT_EQ(run.exitStatus, 0) << run.output;

    // The report: settings, the properties block once and before any progress, progress, duration.
    EXPECT_EQ(run.output.rfind("----- Stitching Pipeline Settings -----\n"
                               "RedoStitching set to re-execute stitching pipeline every 1 seconds.\n"
                               "ExpoCompensatorType set to \"no\".\n"
                               "Setting WorkMegapix to: 0.05.\n\n"
                               "----- Stitched Video Properties -----\n",
                               0),
              0u)
        << run.output;
    EXPECT_EQ(linesStartingWith(run.output, "----- Stitched Video Properties").size(), 1u);
    std::vector<std::string> resolution = linesStartingWith(run.output, "Output frame resolution: ");
    ASSERT_EQ(resolution.size(), 1u);
    int width = 0, height = 0, total = 0;
    ASSERT_EQ(std::sscanf(resolution[0].c_str(),
                          "Output frame resolution: Width = %d Height = %d of # of frames total: %d", &width,
                          &height, &total),
              3);
    EXPECT_EQ(total, kFrames);
    EXPECT_EQ(linesStartingWith(run.output, "FPS: "), std::vector<std::string>{"FPS: 5"});
    // Twelve cycles of one worker each: the eleventh cycle's hand-off finds ten workers and joins first,
    // writing its own calibration panorama with the rest.
    EXPECT_EQ(linesStartingWith(run.output, "Stitching progress: "),
              (std::vector<std::string>{"Stitching progress: 51 / 60 = 85.00%",
                                        "Stitching progress: 60 / 60 = 100.00%"}));
    EXPECT_EQ(linesStartingWith(run.output, "Stitching took ").size(), 1u);
    EXPECT_EQ(run.output.substr(run.output.size() - 16), "Done stitching.\n");

    std::vector<cv::Mat> frames = output();
    ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames));
    // The report gives the size in the file, which the encoder needs even.
    EXPECT_EQ(width % 2 + height % 2, 0) << width << "x" << height;
    for (const cv::Mat& frame : frames) ASSERT_EQ(frame.size(), cv::Size(width, height));

    // Input order: within a cycle (one calibration, so one geometry) each outer band divided by the gain its
    // frame set was coded with stays constant; a frame set out of place carries another level, at least 7 %
    // off. Cycles differ slightly, as each is calibrated afresh and brought to the first panorama's size.
    const int cycle = static_cast<int>(kFps);
    for (int camera : {0, 2}) {
        double from = camera == 0 ? 0.03 : 0.84, to = from + 0.13;
        for (int first = 0; first < kFrames; first += cycle) {
            std::vector<double> normalised;
            for (int k = first; k < first + cycle; ++k)
                normalised.push_back(bandMean(frames[k], from, to) / codedGain(camera, k));
            double typical = median(normalised);
            for (int i = 0; i < cycle; ++i)
                EXPECT_NEAR(normalised[i] / typical, 1.0, 0.03)
                    << "camera " << camera << ", output frame " << first + i;
        }
    }

    // Content: the middle camera's view of each frame set is found in its panorama.
    for (int k : {0, 17, 59}) {
        cv::Mat view = scene->cameraFrame(1, k)(cv::Rect(110, 70, 100, 100)), match;
        cv::matchTemplate(frames[k], view, match, cv::TM_CCOEFF_NORMED);
        double best = 0;
        cv::minMaxLoc(match, nullptr, &best);
        EXPECT_GT(best, 0.8) << "output frame " << k;
    }
}

TEST_F(StitchRunTest, BudgetsCyclesAndEndsOfInputDecideWhatIsWritten) {
    struct Case {
        std::string name;
        std::vector<std::string> settings;
        std::string secondInput;
        int frames;
        std::set<int> cycleStarts;
        std::string lastProgress;
    };
    const std::vector<Case> cases = {
        {"length and cycle budgets",
         {"LengthOfVideo = 10", "RedoStitching = 5"},
         clip("plain", 1),
         50,
         {0, 25},
         "Stitching progress: 50 / 50 = 100.00%"},
        {"a length beyond the inputs counts the frame sets there are",
         {"LengthOfVideo = 2147483647", "RedoStitching = 15"},
         clip("plain", 1),
         kFrames,
         {0},
         "Stitching progress: 60 / 60 = 100.00%"},
        {"second input shorter",
         {"RedoStitching = 5"},
         clip("short", 1),
         kShortFrames,
         {0, 25},
         "Stitching progress: 40 / 40 = 100.00%"},
        {"a negative cycle refused: one calibration",
         {"LengthOfVideo = 3", "RedoStitching = -1"},
         clip("plain", 1),
         15,
         {0},
         "Stitching progress: 15 / 15 = 100.00%"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> settings = c.settings;
        // Every panorama tinted alike: the calibration frame sets that start the cycles as much as the rest.
        settings.push_back("ShowStitchSeam = 1");
        StitchRun run = stitch(settings, {clip("plain", 0), c.secondInput, clip("plain", 2)});
        ASSERT_EQ(run.exitStatus, 0) << c.name << "\n" << run.output;
        std::vector<std::string> progress = linesStartingWith(run.output, "Stitching progress: ");
        ASSERT_FALSE(progress.empty()) << c.name;
        EXPECT_EQ(progress.back(), c.lastProgress) << c.name;
        std::vector<cv::Mat> frames = output();
        ASSERT_EQ(frames.size(), static_cast<size_t>(c.frames)) << c.name;
        for (const cv::Mat& frame : frames) ASSERT_EQ(frame.size(), frames[0].size()) << c.name;
        EXPECT_EQ(cycleStarts(run.errors), c.cycleStarts) << c.name;
        EXPECT_EQ(tintedUnlikeTheOthers(frames), std::set<int>()) << c.name;
    }
}

TEST_F(StitchRunTest, UsageAndFailuresAreReportedWithAFailingExitStatus) {
    const std::string settingsHeader = "----- Stitching Pipeline Settings -----\n";
    struct Case {
        std::string name;
        std::vector<std::string> settings;
        std::vector<std::string> inputs;
        std::string expectedOutput;  // the whole output, or its end when it starts with "..."
        int exitStatus;
        bool outputBlocked = false;  // a directory stands where the output file goes
    };
    const std::vector<Case> cases = {
        // Too few videos are a usage error of the program, on standard error, before the stage runs.
        {"no input", {"GPU = 1"}, {}, "", 2},
        {"one input, settings not read", {"GPU = 1"}, {clip("plain", 0)}, "", 2},
        {"second input missing",
         {},
         {clip("plain", 0), work.file("missing.avi"), clip("plain", 2)},
         settingsHeader + "\nCould not open video #2!\n",
         1},
        {"unrelated inputs",
         {},
         {clip("plain", 0), clip("noise", 1)},
         "...Cannot stitch videos together.\n",
         1},
        {"output not writable",
         {},
         {clip("plain", 0), clip("plain", 1)},
         "...Could not open output video for writing.\n",
         1,
         true},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(work.file("stitchedVideo.mpeg"));
        if (c.outputBlocked) std::filesystem::create_directory(work.file("stitchedVideo.mpeg"));
        StitchRun run = stitch(c.settings, c.inputs);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << "\n" << run.output;
        if (c.expectedOutput.rfind("...", 0) == 0) {
            std::string end = c.expectedOutput.substr(3);
            ASSERT_GE(run.output.size(), end.size()) << c.name << "\n" << run.output;
            EXPECT_EQ(run.output.substr(run.output.size() - end.size()), end) << c.name;
        } else {
            EXPECT_EQ(run.output, c.expectedOutput) << c.name;
        }
        if (!c.outputBlocked) {
            EXPECT_FALSE(outputExists()) << c.name;
        }
    }
}

// The size the run reports for its output.
cv::Size reportedSize(const std::string& output) {
    const std::vector<std::string> lines = linesStartingWith(output, "Output frame resolution: ");
    cv::Size size;
    if (lines.size() != 1 || std::sscanf(lines[0].c_str(), "Output frame resolution: Width = %d Height = %d",
                                         &size.width, &size.height) != 2)
        return {};
    return size;
}

// Pixels of the frame's outermost rows and columns that are black, as the area outside every camera is.
int blackBorderPixels(const cv::Mat& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    const cv::Mat black = grey < 8;
    return cv::countNonZero(black.row(0)) + cv::countNonZero(black.row(black.rows - 1)) +
           cv::countNonZero(black.col(0)) + cv::countNonZero(black.col(black.cols - 1));
}

TEST_F(StitchRunTest, CropBordersWritesOneSizeWithoutTheBlackBorders) {
    StitchRun whole = stitch({"LengthOfVideo = 2"}, {clip("plain", 0), clip("plain", 1), clip("plain", 2)});
    ASSERT_EQ(whole.exitStatus, 0) << whole.output;
    const std::vector<cv::Mat> wholeFrames = output();
    ASSERT_FALSE(wholeFrames.empty());
    ASSERT_GT(blackBorderPixels(wholeFrames.front()), 100)
        << "the scene's panorama has no black border to cut";

    StitchRun cropped = stitch({"LengthOfVideo = 2", "RedoStitching = 1", "CropBorders = 1"},
                               {clip("plain", 0), clip("plain", 1), clip("plain", 2)});
    ASSERT_EQ(cropped.exitStatus, 0) << cropped.output;
    EXPECT_NE(cropped.output.find("CropBorders set to true.\n"), std::string::npos) << cropped.output;
    const cv::Size size = reportedSize(cropped.output);
    EXPECT_LT(size.area(), reportedSize(whole.output).area());
    EXPECT_GT(size.area(), reportedSize(whole.output).area() / 2);
    const std::vector<cv::Mat> frames = output();
    ASSERT_EQ(frames.size(), wholeFrames.size());
    for (size_t k = 0; k < frames.size(); ++k) {
        ASSERT_EQ(frames[k].size(), size) << "frame " << k;
        EXPECT_EQ(blackBorderPixels(frames[k]), 0) << "frame " << k;
    }
}

// Lens files are read and checked against their inputs before any work: one that cannot serve stops the run
// with a line naming it and writes nothing; usable ones straighten every input's frames.
TEST_F(StitchRunTest, LensFilesAreCheckedBeforeAnyWorkAndOnlyUsableOnesAreApplied) {
    const std::vector<std::string> inputs = {clip("plain", 0), clip("plain", 1), clip("plain", 2)};
    LensModel lens;
    lens.imageSize = {640, 480};  // the cameras' aspect at twice their size
    lens.cameraMatrix = cv::Matx33d(560, 0, 320, 0, 560, 240, 0, 0, 1);
    lens.distortion = (cv::Mat_<double>(1, 5) << -0.12, 0.03, 0, 0, 0);
    std::string error;
    ASSERT_TRUE(writeLensFile(work.file("lens.yml"), lens, error)) << error;
    lens.imageSize = {640, 360};
    ASSERT_TRUE(writeLensFile(work.file("wide.yml"), lens, error)) << error;
    writeTextFile(work.file("notes.yml"), "%YAML:1.0\n---\nshopping: [milk]\n");
    struct Case {
        std::string lensFiles;
        std::string said;  // on standard error
    };
    const std::vector<Case> refused = {
        {"missing.yml", "lens file missing.yml: no such file"},
        {"notes.yml", "lens file notes.yml: no picture size"},
        {"lens.yml, lens.yml", "LensFiles names 2 lens files for 3 videos"},
        {"lens.yml, lens.yml, wide.yml", "lens file wide.yml was measured on 640x360 pictures"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.lensFiles);
        const StitchRun run = stitch({"LensFiles = " + c.lensFiles}, inputs);
        EXPECT_EQ(run.exitStatus, 1);
        EXPECT_NE(run.output.find("LensFiles set to: " + c.lensFiles + "."), std::string::npos) << run.output;
        EXPECT_NE(run.errors.find(c.said), std::string::npos) << run.errors;
        EXPECT_FALSE(outputExists());
    }

    const StitchRun plain = stitch({"LengthOfVideo = 2"}, inputs);
    ASSERT_EQ(plain.exitStatus, 0) << plain.errors;
    const std::vector<cv::Mat> plainFrames = output();
    const StitchRun straightened = stitch({"LengthOfVideo = 2", "LensFiles = lens.yml"}, inputs);
    ASSERT_EQ(straightened.exitStatus, 0) << straightened.errors;
    const std::vector<cv::Mat> frames = output();
    ASSERT_EQ(frames.size(), plainFrames.size());
    EXPECT_TRUE(frames[0].size() != plainFrames[0].size() ||
                cv::norm(frames[0], plainFrames[0], cv::NORM_INF) > 0)
        << "the lens changed nothing";
}

TEST_F(StitchRunTest, APanoramaWiderThanAskedIsComposedWholeAtTheScaleThatFitsAndSaysSo) {
    const std::vector<std::string> inputs = {clip("plain", 0), clip("plain", 1), clip("plain", 2)};
    StitchRun full = stitch({"LengthOfVideo = 2", "RedoStitching = 1"}, inputs);
    ASSERT_EQ(full.exitStatus, 0) << full.output << full.errors;
    const cv::Size fullSize = reportedSize(full.output);
    ASSERT_GT(fullSize.width, 400);

    // Calibrated as before at the cameras' resolution; composed, cycle after cycle, at half of it.
    StitchRun run = stitch({"LengthOfVideo = 2", "RedoStitching = 1", "PanoramaMaxWidth = 400"}, inputs);
    ASSERT_EQ(run.exitStatus, 0) << run.output << run.errors;
    EXPECT_NE(run.errors.find("; it is composed at 0."), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find(", as PanoramaMaxWidth = 400 asks."), std::string::npos) << run.errors;
    const cv::Size size = reportedSize(run.output);
    EXPECT_LE(size.width, 400);
    EXPECT_GE(size.width, 390);
    EXPECT_NEAR(double(size.height) / size.width, double(fullSize.height) / fullSize.width, 0.02);
    const std::vector<cv::Mat> frames = output();
    ASSERT_EQ(frames.size(), static_cast<size_t>(2 * kFps));
    for (const cv::Mat& frame : frames) ASSERT_EQ(frame.size(), size);
    // The whole scene, smaller: the middle camera's view at the same scale is found in the panorama.
    const double scale = double(size.width) / fullSize.width;
    cv::Mat view, match;
    cv::resize(scene->cameraFrame(1, 7)(cv::Rect(60, 40, 200, 160)), view, cv::Size(), scale, scale,
               cv::INTER_AREA);
    cv::matchTemplate(frames[7], view, match, cv::TM_CCOEFF_NORMED);
    double best = 0;
    cv::minMaxLoc(match, nullptr, &best);
    EXPECT_GT(best, 0.7);
    // The layout file speaks of the panorama written.
    const std::string layout = testsupport::readTextFile(work.file("stitchedVideo.layout.json"));
    EXPECT_NE(layout.find("\"panorama\": {\"width\": " + std::to_string(size.width) +
                          ", \"height\": " + std::to_string(size.height) + "}"),
              std::string::npos)
        << layout;
}

double meanLevel(const cv::Mat& frame) {
    cv::Mat grey;
    cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
    return cv::mean(grey)[0];
}

// A frame set with nothing to match neither stops the run nor loses a frame: the first calibration moves on
// to a later frame set, a recalibration keeps the running geometry, and standard error says which.
TEST_F(StitchRunTest, AFrameSetThatCannotBeCalibratedIsComposedWithAGeometryFromAnother) {
    struct Case {
        std::string name;
        std::vector<std::string> settings;
        std::vector<std::string> inputs;
        std::vector<std::string> lines;
        bool startsBlack = false;
    };
    const std::vector<Case> cases = {
        {"black at the start",
         {},
         {clip("dark", 0), clip("dark", 1), clip("dark", 2)},
         {"Frame set 1 cannot be calibrated; trying frame set 6.",
          "Calibrated on frame set 6; its camera geometry serves the frame sets before it as well."},
         true},
        {"noise at a recalibration",
         {"RedoStitching = 5"},
         {clip("plain", 0), clip("broken", 1), clip("broken", 2)},
         {"Recalibration at frame set 26 failed; composing with the running camera geometry."}},
    };
    for (const Case& c : cases) {
        StitchRun run = stitch(c.settings, c.inputs);
        EXPECT_EQ(run.exitStatus, 0) << c.name << "\n" << run.output << run.errors;
        for (const std::string& line : c.lines)
            EXPECT_NE(run.errors.find(line + "\n"), std::string::npos) << c.name << "\n" << run.errors;
        const std::vector<cv::Mat> frames = output();
        ASSERT_EQ(frames.size(), static_cast<size_t>(kFrames)) << c.name;
        // The scene where the cameras show it, from the first frame set on.
        EXPECT_GT(meanLevel(frames[kDarkFrames]), 40) << c.name;
        EXPECT_GT(meanLevel(frames[kBrokenFrom - 1]), 40) << c.name;
        EXPECT_EQ(meanLevel(frames[0]) < 5, c.startsBlack) << c.name;
    }
}

TEST_F(StitchRunTest, CamerasGivenOutOfOrderAreRefusedNamingTheOrderOrStitchedInTheOrderOfTheirViews) {
    const std::vector<std::string> inOrder = {"LengthOfVideo = 1"};
    StitchRun reference = stitch(inOrder, {clip("plain", 0), clip("plain", 1), clip("plain", 2)});
    ASSERT_EQ(reference.exitStatus, 0) << reference.output << reference.errors;
    const std::vector<cv::Mat> expected = output();
    const std::string ready = "; in that order: scenecast-stitch " + clip("plain", 0) + " " +
                              clip("plain", 1) + " " + clip("plain", 2);
    struct Case {
        std::string name;
        std::vector<int> cameras;  // the scene's cameras, left to right from 0, in the order given
        bool reorder;
        int exitStatus;
        std::string line;  // on standard error
    };
    const std::vector<Case> cases = {
        {"right to left, as a rig may be given", {2, 1, 0}, false, 0, "Camera layout (surf features): "},
        {"middle, left, right",
         {1, 0, 2},
         false,
         1,
         "The cameras are given out of order: their views run left to right as video #2, #1, #3" + ready},
        {"left, right, middle",
         {0, 2, 1},
         false,
         1,
         "The cameras are given out of order: their views run left to right as video #1, #3, #2" + ready},
        {"middle, left, right, reordered",
         {1, 0, 2},
         true,
         0,
         "The cameras are given out of order; composing them as their views run, left to right: " +
             clip("plain", 0) + " (given as #2), " + clip("plain", 1) + " (given as #1), " +
             clip("plain", 2) + " (given as #3)."},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(work.file("stitchedVideo.mpeg"));
        std::vector<std::string> arguments;
        if (c.reorder) arguments.push_back("--reorder");
        for (int camera : c.cameras) arguments.push_back(clip("plain", camera));
        writeSettings(work.path(), inOrder);
        const StitchRun run = runStitchProgram(work.path(), arguments);
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << "\n" << run.output << run.errors;
        EXPECT_NE(run.errors.find(c.line), std::string::npos) << c.name << "\n" << run.errors;
        if (c.exitStatus != 0) {
            // One line, and nothing calibrated or written.
            EXPECT_EQ(linesStartingWith(run.errors, "The cameras are given out of order").size(), 1u)
                << c.name;
            EXPECT_EQ(run.errors.find("Camera layout"), std::string::npos) << c.name;
            EXPECT_FALSE(outputExists()) << c.name;
            continue;
        }
        const std::vector<cv::Mat> frames = output();
        ASSERT_EQ(frames.size(), expected.size()) << c.name;
        if (c.reorder) {
            // The same panorama as from the cameras given in order.
            ASSERT_EQ(frames[3].size(), expected[3].size()) << c.name;
            EXPECT_LT(cv::norm(frames[3], expected[3], cv::NORM_L1) / frames[3].total(), 3.0) << c.name;
        }
    }
}

TEST_F(StitchRunTest, MediaThatIsNotWhatItSeemsIsNamedAndTheStatusSaysWhatWasWritten) {
    // Refused before any work: the input's position on standard output as always, its name and what is
    // wrong with it on standard error; the rest ends the run where the input ends.
    const std::string refusedSecond = "Could not open video #2!\n";
    std::filesystem::create_symlink(clip("plain", 0), work.file("first-again.avi"));
    struct Case {
        std::string name;
        std::string secondInput;
        int exitStatus;
        std::string warning;  // on standard error, naming the file
        int frames;           // written; -1: some, fewer than the clip has; 0: no file at all
        std::string outputEnd = "";
    };
    const std::vector<Case> cases = {
        {"a file cut short", clip("cut", 1), 3, "cut1.avi: ends after frame ", -1},
        {"a frame that cannot be decoded, shown by the frame after it", clip("damaged", 1), 3,
         "damaged1.avi: frame set 31 has no frame (1 frame cannot be decoded); the frame after the gap is "
         "shown "
         "there, keeping the camera in step.",
         kFrames},
        {"a video without a frame", clip("empty", 1), 1, "empty1.avi: the file opens but gives no frame.", 0,
         refusedSecond},
        {"a picture under a video's name", clips->file("picture1.mp4"), 1,
         "picture1.mp4: is a still picture (png), not a video.", 0, refusedSecond},
        {"random bytes under a video's name", clips->file("random1.avi"), 1,
         "random1.avi: is not a video file FFmpeg can read", 0, refusedSecond},
        {"sound alone", clips->file("sound1.m4a"), 1, "sound1.m4a: holds sound only, no video.", 0,
         refusedSecond},
        {"the first input again, through a link", work.file("first-again.avi"), 1,
         "first-again.avi: is the same file as input #1 (" + clip("plain", 0) +
             "); each camera is given once.",
         0},
        {"another frame rate", clip("slow", 1), 1,
         "slow1.avi: runs at 10 frames per second, the first input (" + clip("plain", 0) +
             ") at 5: frame sets pair frames by their number, so its view would drift by 5 frames a second; "
             "retime it first: ffmpeg -i " +
             clip("slow", 1) + " -vf fps=5/1 -c:a copy " + clips->file("slow1-5fps.avi"),
         0},
        {"a shorter input, as the rule wants", clip("short", 1), 0,
         "short1.avi: has 40 frames, fewer than the other inputs: the panorama ends after 40 frame sets.",
         kShortFrames},
    };
    for (const Case& c : cases) {
        std::filesystem::remove_all(work.file("stitchedVideo.mpeg"));
        StitchRun run = stitch({}, {clip("plain", 0), c.secondInput, clip("plain", 2)});
        EXPECT_EQ(run.exitStatus, c.exitStatus) << c.name << "\n" << run.output << run.errors;
        EXPECT_NE(run.errors.find(c.warning), std::string::npos) << c.name << "\n" << run.errors;
        if (!c.outputEnd.empty()) {
            ASSERT_GE(run.output.size(), c.outputEnd.size()) << c.name;
            EXPECT_EQ(run.output.substr(run.output.size() - c.outputEnd.size()), c.outputEnd) << c.name;
        }
        if (c.frames == 0) {
            EXPECT_FALSE(outputExists()) << c.name;
            EXPECT_EQ(run.output.find("Done stitching."), std::string::npos) << c.name;
            continue;
        }
        const size_t frames = output().size();
        if (c.frames > 0) {
            EXPECT_EQ(frames, static_cast<size_t>(c.frames)) << c.name;
        } else {
            EXPECT_GT(frames, 0u) << c.name;
            EXPECT_LT(frames, static_cast<size_t>(kFrames)) << c.name;
            // The line says where the panorama stops, and the file holds exactly that.
            EXPECT_NE(run.errors.find("stitching stopped after " + std::to_string(frames) + " frame sets."),
                      std::string::npos)
                << c.name << "\n"
                << run.errors;
        }
    }
}

// How soon a signalled stitch must end: the frame sets in flight are still composed and written, which the
// sanitizer build does several times slower.
#ifdef SCENECAST_SANITIZED
constexpr int kPromptStopSeconds = 60;
#else
constexpr int kPromptStopSeconds = 10;
#endif

TEST_F(StitchRunTest, SigintAndSigtermWriteWhatIsComposedAndFinishAPlayableFile) {
    writeLongClips();
    const std::pair<int, int> signals[] = {{SIGINT, 130}, {SIGTERM, 143}};
    for (const auto& [signal, status] : signals) {
        SCOPED_TRACE(signal);
        TempDirectory directory;
        writeSettings(directory.path(), {"RedoStitching = 1"});  // many calibrations: a long run
        testsupport::RunningProgram program(
            directory.path(), stitchCommand({clip("long", 0), clip("long", 1), clip("long", 2)}),
            kStitchEnvironment);
        // The first panorama is in the file long before the run could end.
        ASSERT_TRUE(program.waitForOutput("----- Stitched Video Properties -----", 60));
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const auto started = std::chrono::steady_clock::now();
        program.sendSignal(signal);
        const testsupport::ProgramRun run = program.finish();
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(kPromptStopSeconds));
        EXPECT_EQ(run.exitCode, status) << run.out << run.err;
        EXPECT_EQ(run.out.find("Done stitching."), std::string::npos) << run.out;

        const std::vector<cv::Mat> frames = testsupport::readAllFrames(directory.file("stitchedVideo.mpeg"));
        EXPECT_GT(frames.size(), 0u);
        EXPECT_LT(frames.size(), static_cast<size_t>(kLongFrames));
        // One line, the last, says so and how many frame sets the file holds.
        const std::string line = std::string("Stopped by ") + (signal == SIGINT ? "SIGINT" : "SIGTERM") +
                                 ": " + std::to_string(frames.size()) +
                                 (frames.size() == 1 ? " frame set" : " frame sets") +
                                 " written to stitchedVideo.mpeg";
        const size_t at = run.err.find("Stopped by ");
        EXPECT_EQ(run.err.substr(at, line.size()), line) << run.err;
        EXPECT_EQ(run.err.find('\n', at), run.err.size() - 1) << run.err;
    }
}

const char* const kPreviousPanorama = "an earlier run's panorama\n";
const char* const kPreviousLayout = "{\"calibrations\": []}\n";

void writePreviousResult(const std::string& directory) {
    writeTextFile(directory + "/stitchedVideo.mpeg", kPreviousPanorama);
    writeTextFile(directory + "/stitchedVideo.layout.json", kPreviousLayout);
}

// The previous panorama and its layouts are there as they were, and nothing this run wrote aside is left.
void expectPreviousResult(const std::string& directory, const std::vector<std::string>& others = {}) {
    EXPECT_TRUE(testsupport::readTextFile(directory + "/stitchedVideo.mpeg") == kPreviousPanorama);
    EXPECT_TRUE(testsupport::readTextFile(directory + "/stitchedVideo.layout.json") == kPreviousLayout);
    std::vector<std::string> names = others;
    names.insert(names.end(), {"stitchedVideo.layout.json", "stitchedVideo.mpeg"});
    std::sort(names.begin(), names.end());
    EXPECT_EQ(testsupport::fileNamesIn(directory), names);
}

TEST_F(StitchRunTest, AFullDiskEndsTheRunWithALineNamingTheFileAndKeepsThePreviousPanorama) {
    testsupport::SmallFileSystem disk(300);
    if (!disk.available()) GTEST_SKIP() << "mounting a small file system needs root";
    writeSettings(disk.path(), {});
    writePreviousResult(disk.path());
    StitchRun run = runStitchProgram(disk.path(), {clip("plain", 0), clip("plain", 1), clip("plain", 2)});
    EXPECT_EQ(run.exitStatus, 1) << run.output << run.errors;
    EXPECT_NE(run.errors.find("Could not write stitchedVideo.mpeg: "), std::string::npos) << run.errors;
    EXPECT_NE(run.errors.find("stitchedVideo.mpeg is left as it was"), std::string::npos) << run.errors;
    EXPECT_EQ(run.output.find("Done stitching."), std::string::npos) << run.output;
    expectPreviousResult(disk.path(), {"stitching.ini"});
}

// How a run that something outside disturbs ends: a new panorama replaces the previous one (and its layouts)
// only whole, never through a link, and a failure or an early stop says what is left.
TEST_F(StitchRunTest, ThePanoramaIsPutUnderItsNameWholeOrNotAtAll) {
    writeLongClips();
    struct Case {
        std::string name;
        std::string waitFor;  // in the run's output, before acting on it
        std::function<void(testsupport::RunningProgram&, const std::string& directory)> act;
        int exitStatus;
        std::string line;  // on standard error
        bool replaced;
    };
    const auto removeHidden = [](testsupport::RunningProgram&, const std::string& directory) {
        for (const auto& entry : std::filesystem::directory_iterator(directory))
            if (entry.path().filename().string()[0] == '.') std::filesystem::remove(entry.path());
    };
    const std::vector<Case> cases = {
        {"the file being written is removed", "----- Stitched Video Properties -----", removeHidden, 1,
         "was removed", false},
        {"stopped before the first panorama", "run started",
         [](testsupport::RunningProgram& program, const std::string&) { program.sendSignal(SIGINT); }, 130,
         "Stopped by SIGINT before the first panorama was written: stitchedVideo.mpeg is left as it was",
         false},
        {"a link where the panorama goes", "Done stitching.", nullptr, 0, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDirectory directory;
        writeSettings(directory.path(), {c.replaced ? "LengthOfVideo = 2" : "RedoStitching = 1"});
        writePreviousResult(directory.path());
        const std::string elsewhere = directory.file("elsewhere.mpeg");
        if (c.replaced) {
            std::filesystem::rename(directory.file("stitchedVideo.mpeg"), elsewhere);
            std::filesystem::create_symlink(elsewhere, directory.file("stitchedVideo.mpeg"));
        }
        std::vector<std::string> environment = kStitchEnvironment;
        environment.push_back("SCENECAST_TIMELINE=1");
        testsupport::RunningProgram program(
            directory.path(), stitchCommand({clip("long", 0), clip("long", 1), clip("long", 2)}),
            environment);
        ASSERT_TRUE(program.waitForOutput(c.waitFor, 60));
        if (c.act) c.act(program, directory.path());
        const testsupport::ProgramRun run = program.finish();
        EXPECT_EQ(run.exitCode, c.exitStatus) << run.out << run.err;
        EXPECT_NE(run.err.find(c.line), std::string::npos) << run.err;
        if (!c.replaced) {
            expectPreviousResult(directory.path(), {"stitching.ini"});
            continue;
        }
        EXPECT_EQ(testsupport::readTextFile(elsewhere), kPreviousPanorama);
        EXPECT_FALSE(std::filesystem::is_symlink(directory.file("stitchedVideo.mpeg")));
        EXPECT_EQ(testsupport::readAllFrames(directory.file("stitchedVideo.mpeg")).size(),
                  static_cast<size_t>(2 * kFps));
        EXPECT_NE(testsupport::readTextFile(directory.file("stitchedVideo.layout.json")), kPreviousLayout);
    }
}

}  // namespace
