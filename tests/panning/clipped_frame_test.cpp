/*
 * Checks how a ClippedFrame moves, zooms, stays on its canvas and cuts out its view. The motion
 * tests build a window, start a pan with startPan or moveTo, call update once per frame and read
 * the position after it; part of their expected values comes from a JSON table, the rest is worked
 * out by hand. The bounds tests never call update: they ask a window for a clamped centre, a crop
 * or an outline and compare pixels or coordinates. The window prints a line to standard output
 * when a motion ends, so the motion tests capture that stream.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <opencv2/imgproc.hpp>
#include <optional>
#include <string>
#include <vector>

#include "pan_test_support.h"
#include "panning/ClippedFrame.h"
#include "panning/pan_entry.h"

namespace {

// The shared table of window motions (window_motion_cases.json), which the converter's model of the window
// must give exactly too.
struct TableCase {
    std::string name;
    int fps = 0;
    cv::Size output;
    cv::Size panorama;
    bool upscale = false;
    cv::Point3i start;  // centre x, centre y, width
    int frames = 0;
    std::map<int, PanEntry> pans;  // by start frame: of two for one frame the later one wins
    // One row per frame: centre x, centre y, width, then the left and top of the region, in the
    // order in which the test builds its own row.
    std::vector<std::vector<int>> expected;
};

std::vector<int> intsOf(const cv::FileNode& node) {
    std::vector<int> values;
    for (const cv::FileNode& value : node) values.push_back(static_cast<int>(value));
    return values;
}

// Keeps a key that is left out apart from one that is given as 0, because converting a missing
// node straight to int would give 0 for both.
std::optional<int> optionalInt(const cv::FileNode& node) {
    if (node.isNone()) return std::nullopt;
    return static_cast<int>(node);
}

std::vector<TableCase> readMotionTable() {
    cv::FileStorage storage(WINDOW_MOTION_CASES, cv::FileStorage::READ | cv::FileStorage::FORMAT_JSON);
    std::vector<TableCase> cases;
    for (const cv::FileNode& node : storage["cases"]) {
        TableCase c;
        c.name = static_cast<std::string>(node["name"]);
        // The stage times its window at the whole part of the rate.
        c.fps = static_cast<int>(static_cast<double>(node["fps"]));
        const std::vector<int> output = intsOf(node["output"]);
        const std::vector<int> panorama = intsOf(node["panorama"]);
        c.output = cv::Size(output.at(0), output.at(1));
        c.panorama = cv::Size(panorama.at(0), panorama.at(1));
        // A case without the key counts as not upscaled.
        c.upscale = !node["upscale"].isNone() && static_cast<int>(node["upscale"]) != 0;
        // A case without a start begins at centre (800, 390) with the window as wide as its
        // output.
        const std::vector<int> start =
            node["start"].isNone() ? std::vector<int>{800, 390, c.output.width} : intsOf(node["start"]);
        c.start = cv::Point3i(start.at(0), start.at(1), start.at(2));
        c.frames = static_cast<int>(node["frames"]);
        for (const cv::FileNode& pan : node["pans"]) {
            const int frame = static_cast<int>(pan["frame_start"]);
            c.pans[frame] = {frame, static_cast<float>(pan["seconds"]), static_cast<int>(pan["location"]),
                             optionalInt(pan["location_y"]), optionalInt(pan["width"])};
        }
        for (const cv::FileNode& window : node["expected"]) c.expected.push_back(intsOf(window));
        cases.push_back(c);
    }
    return cases;
}

TEST(ClippedFrameMotion, MovesCentreAndWidthAsTheSharedTableSays) {
    const std::vector<TableCase> cases = readMotionTable();
    // Without this floor an unreadable or nearly empty table would let the loop below pass without
    // checking anything.
    ASSERT_GT(cases.size(), 10u) << "the table " << WINDOW_MOTION_CASES << " was not read";
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        ClippedFrame window(c.start.x, c.start.y, c.output.width, c.output.height, c.fps);
        window.setUpscaleAllowed(c.upscale);
        window.setWidth(c.start.z);
        // Keeps expected[frame - 1] in range below; being fatal, a mismatch ends the whole test,
        // not just this case.
        ASSERT_EQ(static_cast<int>(c.expected.size()), c.frames);
        // Captured only to keep the window's stop messages out of the test log; the text is
        // dropped after the loop.
        testing::internal::CaptureStdout();
        // Frames count from 1, so a pan that starts at frame 0 or after the last frame is never
        // looked up and has no effect.
        for (int frame = 1; frame <= c.frames; ++frame) {
            const auto pan = c.pans.find(frame);
            // The pan starts before this frame's update, so its first step already shows on its
            // start frame. The other order would shift the motion one frame later than the table.
            if (pan != c.pans.end()) startPan(window, pan->second, c.panorama, 390);
            window.update();
            const cv::Rect region = window.getRegion(c.panorama.width, c.panorama.height);
            const std::vector<int> shown = {window.getX(), window.getY(), window.getWidth(), region.x,
                                            region.y};
            EXPECT_EQ(shown, c.expected[frame - 1]) << "frame " << frame;
            EXPECT_EQ(window.getHeight(), window.heightFor(window.getWidth())) << "frame " << frame;
            EXPECT_EQ(region.size(), cv::Size(window.getWidth(), window.getHeight())) << "frame " << frame;
        }
        testing::internal::GetCapturedStdout();
    }
}

TEST(ClippedFrameMotion, SaysMotionHasStoppedOnceOnTheFrameAfterTheProfile) {
    struct Case {
        double seconds;
        cv::Point target;
        // Number of the update call that prints the message, counted from 1. At 25 fps a pan of
        // 2.0 s takes 50 updates to move, and the 51st reports the stop.
        int stopCall;
    };
    const std::vector<Case> cases = {
        {2.0, {1200, 390}, 51},  // 50 frames of motion
        {0.0, {1200, 390}, 1},   // no duration: the first update ends it
        {1.0, {800, 390}, 26},   // no distance: waits out its 25 frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        ClippedFrame window(800, 390, 800, 600, 25);
        window.moveTo(c.target.x, c.target.y, c.seconds);
        // Runs one call beyond the stop to show that the message is not repeated. The output is
        // captured anew for each call, so a message that comes too early or too late fails on its
        // own call number.
        for (int call = 1; call <= c.stopCall + 1; ++call) {
            testing::internal::CaptureStdout();
            window.update();
            EXPECT_EQ(testing::internal::GetCapturedStdout(),
                      call == c.stopCall ? "Motion has stopped\n" : "")
                << "call " << call;
        }
        EXPECT_EQ(cv::Point(window.getX(), window.getY()), c.target);
    }
}

TEST(ClippedFrameMotion, RestingWindowIgnoresUpdatesAndSetPositionStopsSilently) {
    ClippedFrame window(800, 390, 800, 600, 25);
    testing::internal::CaptureStdout();
    window.update();
    window.moveTo(1200, 390, 2.0);
    window.update();
    // Both coordinates are clamped to the 1920x1080 canvas: x 5000 becomes 1920 - 400 = 1520 and y
    // -20 becomes 300, half the window height. The call also ends the running 2 s motion, so the
    // next update neither moves the window nor prints the stop message.
    window.setPosition(5000, -20, 1920, 1080);
    window.update();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(window.getX(), 1520);
    EXPECT_EQ(window.getY(), 300);
    EXPECT_FALSE(window.isMoving());
}

TEST(ClippedFrameMotion, AccelerationShareIsAPercentageAndStillEndsOnTarget) {
    ClippedFrame window(0, 0, 800, 600, 25);
    // The share is held to 0..99: 150 is stored as 99 and -5 as 0.
    window.setMotionAccelerationPercent(150);
    EXPECT_EQ(window.getMotionAccelerationPercent(), 99);
    window.setMotionAccelerationPercent(-5);
    EXPECT_EQ(window.getMotionAccelerationPercent(), 0);

    window.setMotionAccelerationPercent(50);
    // 2.0 s at 25 fps is 50 updates. The 50th reaches the target, and the stop message would come
    // only with the 51st, so the captured output stays empty.
    window.moveTo(1000, 0, 2.0);
    std::vector<int> xs;
    testing::internal::CaptureStdout();
    for (int call = 1; call <= 50; ++call) {
        window.update();
        xs.push_back(window.getX());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    // At constant speed the first step would already be 1000 / 50 = 20 pixels, so a value below 5
    // shows that the window accelerates.
    EXPECT_LT(xs[0], 5);          // starts slowly
    EXPECT_NEAR(xs[24], 500, 1);  // half way at half time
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
    // The centre may go from half the window to the canvas size less that half: for 800 on 1920
    // that is 400..1520, for 600 on 1080 it is 300..780. On the 700 wide canvas the upper bound,
    // 700 - 400 = 300, lies below the lower one.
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
        cv::Point p = c.centre;
        // The point is passed by reference and changed in place; the window's own centre (0, 0)
        // plays no part in the expected values.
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
    // In the first case x 800 is clamped to 1000 - 400 = 600, so the left edge is 200, while y 390
    // fits and gives the top 390 - 300 = 90.
    const std::vector<Case> cases = {
        {{800, 600}, {800, 390}, {1000, 700}, {200, 90}},
        {{800, 600}, {-50, 9999}, {1000, 700}, {0, 100}},
        {{801, 600}, {0, 390}, {1000, 700}, {0, 90}},     // centre 400.5 -> 400, left trunc(-0.5) = 0
        {{800, 600}, {3000, -3000}, {800, 600}, {0, 0}},  // canvas as large as the window: all of it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "window " << c.window << " centre " << c.centre);
        const cv::Mat canvas = pantest::patternFrame(c.canvas, 0);
        const cv::Mat before = canvas.clone();
        ClippedFrame window(c.centre.x, c.centre.y, c.window.width, c.window.height, 25);
        cv::Mat crop = window.getAsMat(canvas);
        // Fatal because cv::norm throws when the two pictures differ in size.
        ASSERT_EQ(crop.size(), c.window);
        const cv::Rect region(c.expectedTopLeft, c.window);
        EXPECT_EQ(cv::norm(crop, canvas(region), cv::NORM_INF), 0);
        // Blackens the crop; if it were only a view into the canvas, the canvas would now differ
        // from the copy taken before.
        crop.setTo(cv::Scalar::all(0));
        EXPECT_EQ(cv::norm(canvas, before, cv::NORM_INF), 0) << "the crop must not share the canvas pixels";
    }
}

TEST(ClippedFrameBounds, ZoomedCropIsTheRegionScaledToTheOutput) {
    struct Case {
        int width;
        int interpolation;  // what the scaling must match
        double tolerance;   // grey levels
    };
    // Wider than the output: averaged by area (area_scaling.h: within a grey level of OpenCV's);
    // narrower (upscaling): linear, exactly.
    const std::vector<Case> cases = {{1000, cv::INTER_AREA, 1}, {600, cv::INTER_LINEAR, 0}};
    const cv::Mat canvas = pantest::patternFrame({1600, 900}, 3);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.width);
        ClippedFrame window(700, 400, 800, 600, 25);
        window.setUpscaleAllowed(true);
        window.setWidth(c.width);
        const cv::Rect region = window.getRegion(canvas.cols, canvas.rows);
        // The height follows the output's 4:3 shape: 1000 gives 750 and 600 gives 450. Both
        // regions fit the 1600x900 canvas around (700, 400), so no clamping enters the comparison.
        ASSERT_EQ(region.size(), cv::Size(c.width, c.width * 3 / 4));
        cv::Mat expected;
        cv::resize(canvas(region), expected, cv::Size(800, 600), 0, 0, c.interpolation);
        const cv::Mat crop = window.getAsMat(canvas);
        ASSERT_EQ(crop.size(), cv::Size(800, 600));
        // NORM_INF is the largest difference in any channel of any pixel, so one wrong pixel is
        // enough to fail.
        EXPECT_LE(cv::norm(crop, expected, cv::NORM_INF), c.tolerance);
    }
}

TEST(ClippedFrameBounds, CanvasSmallerThanTheWindowGivesNoCrop) {
    ClippedFrame window(400, 300, 800, 600, 25);
    // cv::Mat takes rows before columns: this canvas is one column too narrow and the next one row
    // too low. An empty picture is the answer in both cases.
    EXPECT_TRUE(window.getAsMat(cv::Mat(600, 799, CV_8UC3, cv::Scalar::all(0))).empty());
    EXPECT_TRUE(window.getAsMat(cv::Mat(599, 800, CV_8UC3, cv::Scalar::all(0))).empty());
}

TEST(ClippedFrameBounds, OutlineCoversTheWindowEdgesOnTheCanvas) {
    cv::Mat canvas(10, 10, CV_8UC1, cv::Scalar(0));
    ClippedFrame window(50, 5, 4, 2, 25);  // clamped to x = 8: columns 6..9, rows 4..5
    window.drawTo(canvas, cv::Scalar(255));
    cv::Mat expected(10, 10, CV_8UC1, cv::Scalar(0));
    // A window only two rows high has no inside, so its outline covers the same pixels as this
    // filled rectangle.
    expected(cv::Rect(6, 4, 4, 2)).setTo(cv::Scalar(255));
    EXPECT_EQ(cv::norm(canvas, expected, cv::NORM_INF), 0);
}

}  // namespace
