// The operator windows on a real X screen (a virtual frame buffer), not only the offscreen platform: in both
// modes every window is readable where an operator looks, beside the other windows, not under them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>
#include <vector>

#include "program_run.h"
#include "sample_writer.h"
#include "temp_directory.h"

namespace {

namespace fs = std::filesystem;

const char* const kFrameBuffer = "/usr/bin/Xvfb";
const char* const kScreenGrabber = "/usr/bin/ffmpeg";
const cv::Size kScreen(1920, 1080);
// Where the tracking stage places its windows: the filters' (or the foreground's) and the tracking window.
const cv::Point kTrackingWindow(960, 540);
const std::vector<cv::Point> kDifferencingFilterWindows = {{0, 0}, {640, 0}, {1280, 0}, {0, 540}};
const std::vector<cv::Point> kBackgroundFilterWindows = {{0, 0}};
// One line of band in a filter window, three in the tracking window.
constexpr int kFilterBand = 28;
constexpr int kTrackingBand = 68;
// A part of each window's picture, below its band, and the tracking window's band.
const cv::Size kPicturePart(300, 100);
const cv::Rect kTrackingBandPart(kTrackingWindow.x + 2, kTrackingWindow.y + 2, 300, kTrackingBand - 6);

double shareOf(const cv::Mat& part, double low, double high) {
    cv::Mat gray;
    cv::cvtColor(part, gray, cv::COLOR_BGR2GRAY);
    cv::Mat inside;
    cv::inRange(gray, low, high, inside);
    return static_cast<double>(cv::countNonZero(inside)) / static_cast<double>(gray.total());
}

// Rows of the part with a horizontal run of at least three pixels of the boxes' pure red (the followed
// subject) or pure yellow (the search region): the side edges of a box drawn thick. The scene's own reds
// and yellows are darker.
int rowsWithAThickBoxEdge(const cv::Mat& part) {
    int rows = 0;
    for (int y = 0; y < part.rows; ++y) {
        int run = 0;
        bool thick = false;
        for (int x = 0; x < part.cols; ++x) {
            const cv::Vec3b pixel = part.at<cv::Vec3b>(y, x);
            const bool boxColour = pixel[2] > 220 && pixel[0] < 40 && (pixel[1] < 40 || pixel[1] > 220);
            run = boxColour ? run + 1 : 0;
            thick = thick || run >= 3;
        }
        rows += thick ? 1 : 0;
    }
    return rows;
}

// What the screen must show in a mode: every window's picture readable (not mostly black), the tracking
// window's lines in a band of their own (dark grey with light text) and its picture right below them, not
// covered, and the followed box drawn thick.
std::string faultsOn(const cv::Mat& screen, const std::vector<cv::Point>& filterWindows) {
    if (screen.size() != kScreen) return "no screenshot";
    std::string faults;
    std::vector<std::pair<cv::Point, int>> windows = {{kTrackingWindow, kTrackingBand}};
    for (const cv::Point& window : filterWindows) windows.push_back({window, kFilterBand});
    for (const auto& [window, band] : windows) {
        const cv::Rect part(window + cv::Point(10, band + 10), kPicturePart);
        if (shareOf(screen(part), 0, 20) > 0.5)
            faults += " the window at " + std::to_string(window.x) + "," + std::to_string(window.y) +
                      " is mostly black;";
    }
    const cv::Mat band = screen(kTrackingBandPart);
    if (shareOf(band, 30, 70) < 0.6 || shareOf(band, 200, 255) < 0.01) faults += " no band of text;";
    const cv::Rect below(kTrackingWindow + cv::Point(10, kTrackingBand + 4), cv::Size(300, 20));
    if (shareOf(screen(below), 30, 70) > 0.9) faults += " the band covers the picture;";
    const cv::Rect trackingPicture(kTrackingWindow + cv::Point(0, kTrackingBand), cv::Size(960, 300));
    if (rowsWithAThickBoxEdge(screen(trackingPicture)) < 10) faults += " no thick box;";
    return faults;
}

int freeDisplayNumber() {
    for (int number = 90 + getpid() % 50;; ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) return number;
    }
}

}  // namespace

// Both detectors' windows on one screen, one after the other.
TEST(OperatorWindowsOnAScreen, EveryWindowIsReadableInBothModes) {
    if (!fs::exists(kFrameBuffer) || !fs::exists(kScreenGrabber)) {
        GTEST_SKIP() << "needs Xvfb and ffmpeg (tools/setup.sh installs both)";
    }
#ifdef SCENECAST_SANITIZED
    GTEST_SKIP() << "a look at the screen, not at memory: the offscreen window tests run in this build";
#endif
    testsupport::TempDirectory scratch;
    const std::string display = ":" + std::to_string(freeDisplayNumber());
    testsupport::RunningProgram screen(
        scratch.path(), {kFrameBuffer, display, "-screen", "0", "1920x1080x24", "-nolisten", "tcp"});
    const std::string socket = "/tmp/.X11-unix/X" + display.substr(1);
    for (int wait = 0; wait < 200 && !fs::exists(socket); ++wait) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(fs::exists(socket)) << "the virtual screen did not start";

    // A person walking back and forth through a scene, long enough to outlast the looks.
    sample::SceneOptions scene;
    scene.cameras = 0;
    scene.frames = 600;
    scene.subject = sample::SubjectKind::Walker;
    scene.subjectAreaPercent = 8;
    scene.subjectSpeed = 150;
    scene.path = sample::SubjectPath::BackAndForth;
    ASSERT_TRUE(sample::writeSample(scene, scratch.file("scene")));
    const std::string clip = scratch.file("scene/panorama.avi");
    const struct {
        const char* detector;
        const std::vector<cv::Point>& filterWindows;
    } modes[] = {{"differencing", kDifferencingFilterWindows}, {"background", kBackgroundFilterWindows}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(mode.detector);
        testsupport::RunningProgram tracking(scratch.path(),
                                             {SCENECAST_TRACK_PROGRAM, clip, "--show", "--detector",
                                              mode.detector, "--output", scratch.file("lines.txt")},
                                             {"DISPLAY=" + display, "QT_QPA_PLATFORM"});
        if (!tracking.waitForOutput("Detected", 120)) {
            tracking.sendSignal(SIGKILL);
            const testsupport::ProgramRun run = tracking.finish();
            FAIL() << "the tracking run did not start its windows: " << run.err;
        }
        // The windows appear with the first frames; a few looks give a slow machine time to draw them.
        std::string faults = "no look";
        std::string shot;
        for (int look = 0; look < 40 && !faults.empty(); ++look) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            shot = scratch.file(std::string(mode.detector) + std::to_string(look) + ".png");
            const testsupport::ProgramRun grab = testsupport::runProgram(
                scratch.path(), {kScreenGrabber, "-v", "error", "-y", "-f", "x11grab", "-video_size",
                                 "1920x1080", "-i", display, "-frames:v", "1", shot});
            if (grab.exitCode == 0) faults = faultsOn(cv::imread(shot), mode.filterWindows);
        }
        tracking.sendSignal(SIGTERM);
        tracking.finish();
        // The last look stays beside the test for whoever reads its failure.
        const std::string kept = "operator_windows_" + std::string(mode.detector) + ".png";
        if (!faults.empty() && fs::exists(shot))
            fs::copy_file(shot, kept, fs::copy_options::overwrite_existing);
        EXPECT_EQ(faults, "") << "the last look is " << fs::absolute(kept).string();
    }
}
