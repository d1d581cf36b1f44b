// The operator windows on a real X screen (a virtual frame buffer), not only the offscreen platform: the
// tracking window shows its overlay where an operator looks, beside the other windows, not under them.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <string>
#include <thread>

#include "ProgramRun.h"
#include "TempDirectory.h"
#include "TestClips.h"

namespace {

namespace fs = std::filesystem;

const char* const kFrameBuffer = "/usr/bin/Xvfb";
const char* const kScreenGrabber = "/usr/bin/ffmpeg";
const cv::Size kScreen(1920, 1080);
// Where the tracking stage places its window, and the overlay's black band at the picture's top left.
const cv::Rect kOverlayPart(960, 540, 300, 90);
// Part of the picture below the band: the clip's own grey, no overlay.
const cv::Rect kPictureBelow(960, 540 + 140, 300, 40);

double shareOf(const cv::Mat& part, double low, double high) {
    cv::Mat gray;
    cv::cvtColor(part, gray, cv::COLOR_BGR2GRAY);
    cv::Mat inside;
    cv::inRange(gray, low, high, inside);
    return static_cast<double>(cv::countNonZero(inside)) / static_cast<double>(gray.total());
}

// A black band holding light text, and the picture's own grey below it.
bool showsTheOverlay(const cv::Mat& screen) {
    if (screen.size() != kScreen) return false;
    const cv::Mat band = screen(kOverlayPart);
    return shareOf(band, 0, 20) > 0.6 && shareOf(band, 200, 255) > 0.02 &&
           shareOf(screen(kPictureBelow), 0, 20) < 0.2;
}

int freeDisplayNumber() {
    for (int number = 90 + getpid() % 50;; ++number) {
        if (!fs::exists("/tmp/.X11-unix/X" + std::to_string(number))) return number;
    }
}

}  // namespace

TEST(OperatorWindowsOnAScreen, TheTrackingWindowShowsItsOverlayUncovered) {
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

    const std::string clip = scratch.file("walk.avi");
    test_clips::MovingSubject subject;
    subject.size = cv::Size(640, 360);
    subject.step = 1;
    ASSERT_TRUE(subject.write(clip, 600));
    testsupport::RunningProgram tracking(
        scratch.path(), {SCENECAST_TRACK_PROGRAM, clip, "--show", "--output", scratch.file("lines.txt")},
        {"DISPLAY=" + display, "QT_QPA_PLATFORM"});
    ASSERT_TRUE(tracking.waitForOutput("Detected", 120));

    // The windows appear with the first frames; a few looks give a slow machine time to draw them.
    bool seen = false;
    for (int look = 0; look < 40 && !seen; ++look) {
        std::this_thread::sleep_for(std::chrono::milliseconds(500));
        const std::string shot = scratch.file("screen" + std::to_string(look) + ".png");
        const testsupport::ProgramRun grab = testsupport::runProgram(
            scratch.path(), {kScreenGrabber, "-v", "error", "-y", "-f", "x11grab", "-video_size", "1920x1080",
                             "-i", display, "-frames:v", "1", shot});
        if (grab.exitCode == 0) seen = showsTheOverlay(cv::imread(shot));
    }
    tracking.sendSignal(SIGTERM);
    tracking.finish();
    EXPECT_TRUE(seen) << "no overlay in the screenshots in " << scratch.path();
}
