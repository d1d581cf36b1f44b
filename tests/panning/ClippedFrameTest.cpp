/*
 * Pins down the panning window's position after each update, the message it prints when a motion
 * ends, and how its centre and crop are kept on the canvas. Positions are the window's centre,
 * truncated to whole pixels. Table-driven motions run through checkMotion(), while the other tests
 * drive a window directly to check interrupted motions, resting and acceleration. Standard output
 * is captured around the updates because the stop message is part of the expected behaviour.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <opencv2/imgproc.hpp>
#include <string>
#include <vector>

#include "PanTestSupport.h"
#include "panning/ClippedFrame.h"

namespace {

struct Position {
    int call;  // number of update() calls after moveTo
    int x;
    int y;
};

// Entries in expected must be in ascending order of call and lie no later than stopCall + 1,
// because checkMotion() walks them with a single index.
struct MotionCase {
    std::string name;
    cv::Point start;
    cv::Point target;
    double seconds;
    int fps;
    std::vector<Position> expected;
    int stopCall;  // the call that ends the motion and prints the message
};

// Runs update() up to stopCall + 1 times, checking positions and that the message comes exactly once,
// on stopCall.
void checkMotion(const MotionCase& c) {
    SCOPED_TRACE(c.name);
    ClippedFrame window(c.start.x, c.start.y, 800, 600, c.fps);
    window.moveTo(c.target.x, c.target.y, c.seconds);
    size_t next = 0;
    // The one call after stopCall shows that the message is not repeated and that the window stays
    // on its target.
    for (int call = 1; call <= c.stopCall + 1; ++call) {
        // Captured anew for each call, so the message is tied to one exact update and not just to
        // the whole run.
        testing::internal::CaptureStdout();
        window.update();
        const std::string printed = testing::internal::GetCapturedStdout();
        EXPECT_EQ(printed, call == c.stopCall ? "Motion has stopped\n" : "") << "call " << call;
        if (next < c.expected.size() && c.expected[next].call == call) {
            EXPECT_EQ(window.getX(), c.expected[next].x) << "call " << call;
            EXPECT_EQ(window.getY(), c.expected[next].y) << "call " << call;
            ++next;
        }
    }
    // An entry that is out of order or too late is not reached by the loop; without this check it
    // would be skipped unnoticed.
    EXPECT_EQ(next, c.expected.size()) << "expected positions past the end of the motion";
    EXPECT_EQ(window.getX(), c.target.x);
    EXPECT_EQ(window.getY(), c.target.y);
}

// After n of N frames the window has covered 2n/N - (n/N)^2 of the distance. For "right", n = 25
// of 50 gives 1 - 0.25 = 0.75, so 800 + 300 = 1100. The last step is call N, and the message comes
// one call later, hence 51 for 50 frames. A motion shorter than one frame jumps and reports on the
// same call.
TEST(ClippedFrameMotion, FollowsTheDeceleratingProfileAndStopsOnTarget) {
    const std::vector<MotionCase> cases = {
        // 400 px in 2 s at 25 fps: 50 frames, the first step is 400 * (2/50 - 1/2500) = 15.84 px.
        {"right", {800, 390}, {1200, 390}, 2.0, 25, {{1, 815, 390}, {25, 1100, 390}, {50, 1200, 390}}, 51},
        {"left uses the direction pi",
         {1200, 390},
         {800, 390},
         2.0,
         25,
         {{1, 1184, 390}, {50, 800, 390}},
         51},
        {"no duration jumps on the first update", {800, 390}, {1200, 390}, 0.0, 25, {{1, 1200, 390}}, 1},
        {"under one frame jumps too", {800, 390}, {1200, 390}, 0.03, 25, {{1, 1200, 390}}, 1},
        {"no distance waits out its frames",
         {800, 390},
         {800, 390},
         1.0,
         25,
         {{1, 800, 390}, {25, 800, 390}},
         26},
        // cos(1.5707963268) is slightly negative: x shows one less while moving down, exact at the end.
        {"down", {800, 300}, {800, 700}, 1.0, 25, {{1, 799, 331}, {24, 799, 699}, {25, 799, 700}}, 26},
        {"up keeps x", {800, 700}, {800, 300}, 1.0, 25, {{1, 800, 668}, {25, 800, 300}}, 26},
        // The profile's last step lands a hair short (399.99...) and truncates; the stop is exact.
        {"diagonal", {0, 0}, {300, 400}, 1.0, 10, {{1, 57, 76}, {10, 300, 399}}, 11},
        // Frame rates are whole numbers: one second at 29 fps is 29 frames.
        {"29 fps", {800, 390}, {1200, 390}, 1.0, 29, {{1, 827, 390}, {29, 1200, 390}}, 30},
    };
    for (const MotionCase& c : cases) checkMotion(c);
}

TEST(ClippedFrameMotion, NewMotionStartsFromWhereTheWindowIs) {
    ClippedFrame window(800, 390, 800, 600, 25);
    window.moveTo(1200, 390, 2.0);
    window.update();
    window.moveTo(800, 390, 0.0);  // replaces the unfinished motion
    // Capture starts after the second moveTo(), so the single message belongs to the replacement
    // motion.
    testing::internal::CaptureStdout();
    window.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Motion has stopped\n");
    EXPECT_EQ(window.getX(), 800);

    window.moveTo(1200, 390, 2.0);
    // 25 of the 50 frames bring the window to 1100, the start of the next motion.
    for (int i = 0; i < 25; ++i) window.update();
    // An ASSERT, because the position expected below is worked out from 1100 and would mean
    // nothing from another start.
    ASSERT_EQ(window.getX(), 1100);
    window.moveTo(700, 390, 1.0);
    window.update();
    EXPECT_EQ(window.getX(), 1068);  // trunc(1100 - 400 * (2/25 - 1/625))
}

TEST(ClippedFrameMotion, RestingWindowIgnoresUpdatesAndSetPositionStopsSilently) {
    ClippedFrame window(800, 390, 800, 600, 25);
    testing::internal::CaptureStdout();
    window.update();
    window.moveTo(1200, 390, 2.0);
    window.update();
    // Both coordinates are clamped: 5000 becomes 1920 - 400 = 1520, and -20 becomes 300, half the
    // window's height. The motion to 1200 is dropped, so the update that follows neither moves the
    // window nor prints.
    window.setPosition(5000, -20, 1920, 1080);
    window.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(window.getX(), 1520);
    EXPECT_EQ(window.getY(), 300);
    EXPECT_FALSE(window.isMoving());
}

TEST(ClippedFrameMotion, AccelerationShareIsAPercentageAndStillEndsOnTarget) {
    ClippedFrame window(0, 0, 800, 600, 25);
    // The share is clamped to 0 to 99, so 150 is stored as 99 and -5 as 0.
    window.setMotionAccelerationPercent(150);
    EXPECT_EQ(window.getMotionAccelerationPercent(), 99);
    window.setMotionAccelerationPercent(-5);
    EXPECT_EQ(window.getMotionAccelerationPercent(), 0);

    window.setMotionAccelerationPercent(50);
    window.moveTo(1000, 0, 2.0);
    std::vector<int> xs;
    testing::internal::CaptureStdout();
    // Two seconds at 25 fps are 50 frames. The target is reached on call 50, but the message would
    // need call 51, so the captured output stays empty.
    for (int call = 1; call <= 50; ++call) {
        window.update();
        xs.push_back(window.getX());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_LT(xs[0], 5);          // starts slowly
    // With half the motion speeding up and half slowing down, the halves mirror each other. The
    // tolerance of 1 allows for truncation.
    EXPECT_NEAR(xs[24], 500, 1);  // half way at half time
    // Sorted positions show that the window does not step backwards where acceleration turns into
    // deceleration.
    EXPECT_TRUE(std::is_sorted(xs.begin(), xs.end()));
    EXPECT_EQ(xs.back(), 1000);
}

TEST(ClippedFrameBounds, ClampsTheCentreSoTheWindowStaysOnTheCanvas) {
    struct Case {
        cv::Size window;
        cv::Size canvas;
        cv::Point centre;
        cv::Point clamped;
    };
    // The centre may lie from half the window to the canvas less that half: 400 to 1520 across and
    // 300 to 780 down for the first rows. On the 700-wide canvas the upper limit, 700 - 400 = 300,
    // lies below the lower limit of 400.
    const std::vector<Case> cases = {
        {{800, 600}, {1920, 1080}, {1000, 500}, {1000, 500}},
        {{800, 600}, {1920, 1080}, {0, 0}, {400, 300}},
        {{800, 600}, {1920, 1080}, {5000, 5000}, {1520, 780}},
        {{800, 600}, {1920, 1080}, {-100, 390}, {400, 390}},
        {{801, 601}, {1920, 1080}, {0, 0}, {400, 300}},   // 400.5 truncates
        {{800, 600}, {700, 1080}, {0, 390}, {300, 390}},  // narrower canvas: the upper bound wins
    };
    for (const Case& c : cases) {
        ClippedFrame window(0, 0, c.window.width, c.window.height, 25);
        // snapToWithinBounds() changes the point it is given, so it works on a copy of the table's
        // centre. The window's own centre of (0, 0) plays no part in the result.
        cv::Point p = c.centre;
        window.snapToWithinBounds(p.x, p.y, c.canvas.width, c.canvas.height);
        EXPECT_EQ(p, c.clamped) << "window " << c.window << " canvas " << c.canvas << " centre " << c.centre;
    }
}

TEST(ClippedFrameBounds, CropIsACopyOfTheClampedRegion) {
    struct Case {
        cv::Size window;
        cv::Point centre;
        cv::Size canvas;
        cv::Point expectedTopLeft;
    };
    // The top left is the clamped centre less half the window. In the first row, 800 is clamped to
    // 1000 - 400 = 600, so the crop starts at 600 - 400 = 200, and 390 - 300 = 90 down.
    const std::vector<Case> cases = {
        {{800, 600}, {800, 390}, {1000, 700}, {200, 90}},
        {{800, 600}, {-50, 9999}, {1000, 700}, {0, 100}},
        {{801, 600}, {0, 390}, {1000, 700}, {0, 90}},     // centre 400.5 -> 400, left trunc(-0.5) = 0
        {{800, 600}, {3000, -3000}, {800, 600}, {0, 0}},  // canvas as large as the window: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " centre " << c.centre);
        const cv::Mat canvas = pantest::patternFrame(c.canvas, 0);
        // A deep copy is needed: plain Mat assignment shares pixels, and the last check would then
        // compare the canvas with itself.
        const cv::Mat before = canvas.clone();
        ClippedFrame window(c.centre.x, c.centre.y, c.window.width, c.window.height, 25);
        cv::Mat crop = window.getAsMat(canvas);
        // An ASSERT, because cv::norm throws when the two sizes differ.
        ASSERT_EQ(crop.size(), c.window);
        const cv::Rect region(c.expectedTopLeft, c.window);
        // The infinity norm is the largest single difference, so 0 means that every pixel matches.
        EXPECT_EQ(cv::norm(crop, canvas(region), cv::NORM_INF), 0);
        crop.setTo(cv::Scalar::all(0));
        EXPECT_EQ(cv::norm(canvas, before, cv::NORM_INF), 0) << "the crop must not share the canvas pixels";
    }
}

TEST(ClippedFrameBounds, CanvasSmallerThanTheWindowGivesNoCrop) {
    ClippedFrame window(400, 300, 800, 600, 25);
    // Mat takes rows before columns: this canvas is one column too narrow and the next is one row
    // too short, so each dimension is tested alone.
    EXPECT_TRUE(window.getAsMat(cv::Mat(600, 799, CV_8UC3, cv::Scalar::all(0))).empty());
    EXPECT_TRUE(window.getAsMat(cv::Mat(599, 800, CV_8UC3, cv::Scalar::all(0))).empty());
}

TEST(ClippedFrameBounds, OutlineCoversTheWindowEdgesOnTheCanvas) {
    cv::Mat canvas(10, 10, CV_8UC1, cv::Scalar(0));
    ClippedFrame window(50, 5, 4, 2, 25);  // clamped to x = 8: columns 6..9, rows 4..5
    window.drawTo(canvas, cv::Scalar(255));
    cv::Mat expected(10, 10, CV_8UC1, cv::Scalar(0));
    // A window two rows high has no interior, so its outline equals the filled rectangle.
    expected(cv::Rect(6, 4, 4, 2)).setTo(cv::Scalar(255));
    EXPECT_EQ(cv::norm(canvas, expected, cv::NORM_INF), 0);
}

}  // namespace
