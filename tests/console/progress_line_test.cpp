/*
 * Checks the text of progress lines and when they are written, both to a log and to a terminal.
 * formatProgress is tested alone as a function of counts and seconds; ProgressLine is then driven
 * by a clock that moves only when a test moves it, so the rates and the half-second spacing come
 * out exact. A ProgressLine may still write when it is destroyed, which is why each one lives in
 * an inner block that closes before its stream is compared.
 */
#include "console/progress_line.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "console/console_options.h"

namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

TEST(ProgressLine, TextGivesFramesRateAndTimeLeft) {
    struct Case {
        long done;
        long total;
        double seconds;
        std::string expected;
        // Rows that leave the unit out count frames and get "fps"; another unit gives a rate such
        // as "steps/s".
        std::string unit = console::kFrames;
    };
    // In the first row 120 frames in 5 s is 24 fps, and the 180 left need 7.5 s, shown as 0:08.
    // With nothing done there is no rate to show, and with a total of 0 there is no time left.
    // 99990 s left prints with hours, as 27:46:30.
    const std::vector<Case> cases = {
        {120, 300, 5.0, "Stitching: 120 / 300 frames, 24.0 fps, 0:08 left"},
        {0, 300, 0.0, "Stitching: 0 / 300 frames"},
        {300, 300, 10.0, "Stitching: 300 / 300 frames, 30.0 fps, 0:00 left"},
        {10, 100000, 10.0, "Stitching: 10 / 100000 frames, 1.0 fps, 27:46:30 left"},
        {50, 0, 2.0, "Stitching: 50 frames, 25.0 fps"},  // total unknown
        {2, 6, 2.5, "Stitching: 2 / 6 steps, 0.8 steps/s, 0:05 left", "steps"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(console::formatProgress("Stitching", c.done, c.total, c.seconds, c.unit), c.expected);
        // Another program's reader of these lines tells them from its other messages.
        EXPECT_TRUE(console::isProgressText(c.expected)) << c.expected;
    }
    // A message that also holds counts and the word "frames" must not pass for progress.
    EXPECT_FALSE(console::isProgressText("camera2.avi: ends after frame 16, but the file reports 24 frames"));
}

// A clock the test moves by hand.
struct ManualClock {
    Clock::time_point now{};
    console::ProgressLine::Clock function() {
        // The lambda keeps a pointer to this clock, so the clock must outlive the ProgressLine
        // that calls it.
        return [this] { return now; };
    }
};

TEST(ProgressLine, RefreshesAtMostTwiceASecondAndEndsWithTheExactCount) {
    ManualClock clock;
    std::ostringstream out;
    {
        // The first flag turns the line on, the second says whether the stream is a terminal.
        console::ProgressLine line("Tracking", 100, out, true, false, clock.function());
        for (int frame = 1; frame <= 100; ++frame) {
            // Thirteen steps make 520 ms, the first count past half a second, hence a line every
            // 13 frames. Frame 100 comes 360 ms after frame 91 and is written all the same,
            // because the run ends there.
            clock.now += milliseconds(40);  // 25 frames a second: 4 s in all
            line.update(frame);
        }
    }
    const std::string expected =
        "Tracking: 13 / 100 frames, 25.0 fps, 0:03 left\n"
        "Tracking: 26 / 100 frames, 25.0 fps, 0:03 left\n"
        "Tracking: 39 / 100 frames, 25.0 fps, 0:02 left\n"
        "Tracking: 52 / 100 frames, 25.0 fps, 0:02 left\n"
        "Tracking: 65 / 100 frames, 25.0 fps, 0:01 left\n"
        "Tracking: 78 / 100 frames, 25.0 fps, 0:01 left\n"
        "Tracking: 91 / 100 frames, 25.0 fps, 0:00 left\n"
        "Tracking: 100 / 100 frames, 25.0 fps, 0:00 left\n";
    EXPECT_EQ(out.str(), expected);
}

TEST(ProgressLine, RedrawsInPlaceOnATerminalWhereShortRunsLeaveNothing) {
    ManualClock clock;
    std::ostringstream terminal;
    {
        console::ProgressLine line("Panning", 0, terminal, true, true, clock.function());
        clock.now += milliseconds(600);
        line.update(6);
        // Only 100 ms after the last drawing, so frame 7 is too early for a refresh and appears as
        // the closing state, followed by the newline.
        clock.now += milliseconds(100);
        line.update(7);
    }
    // The carriage return goes back to the start of the line, and the escape sequence erases what
    // a longer earlier text would leave behind.
    EXPECT_EQ(terminal.str(),
              "\rPanning: 6 frames, 10.0 fps\033[K"
              "\rPanning: 7 frames, 10.0 fps\033[K\n");

    // A message while the line is drawn starts on a line of its own, once; the line is drawn again below.
    std::ostringstream interrupted;
    {
        // The clock already stands at 700 ms here. The later 10.0 steps/s, 6 in 0.6 s, holds only
        // if time is counted from the construction of the line.
        console::ProgressLine line("Calibrating", 6, interrupted, true, true, clock.function());
        line.setUnit("steps");
        line.showNow();
        console::breakProgressLine(interrupted);
        interrupted << "Camera layout ...\n";
        // No line is drawn at this point, so this second call must add nothing.
        console::breakProgressLine(interrupted);
        clock.now += milliseconds(600);
        line.update(6);
    }
    EXPECT_EQ(interrupted.str(),
              "\rCalibrating: 0 / 6 steps\033[K\nCamera layout ...\n"
              "\rCalibrating: 6 / 6 steps, 10.0 steps/s, 0:00 left\033[K\n");

    // Work whose first count takes long shows its line at once.
    std::ostringstream early;
    {
        console::ProgressLine line("Calibrating", 6, early, true, false, clock.function());
        line.setUnit("steps");
        line.showNow();
    }
    EXPECT_EQ(early.str(), "Calibrating: 0 / 6 steps\n");

    // On a terminal, a run over within 100 ms shows nothing at all.
    std::ostringstream quick;
    {
        console::ProgressLine line("Panning", 10, quick, true, true, clock.function());
        clock.now += milliseconds(100);
        line.update(10);
    }
    EXPECT_EQ(quick.str(), "");

    // The same short run in a log leaves its one final line.
    std::ostringstream quickLog;
    {
        console::ProgressLine line("Panning", 10, quickLog, true, false, clock.function());
        clock.now += milliseconds(100);
        line.update(10);
    }
    EXPECT_EQ(quickLog.str(), "Panning: 10 / 10 frames, 100.0 fps, 0:00 left\n");

    // Switched off, the line stays silent even after 5 s on a terminal.
    std::ostringstream disabled;
    {
        console::ProgressLine line("Panning", 10, disabled, false, true, clock.function());
        clock.now += milliseconds(5000);
        line.update(5);
    }
    EXPECT_EQ(disabled.str(), "");
}

TEST(ProgressLine, ShownOnATerminalOrWhenAskedButNeverWhenQuiet) {
    struct Case {
        console::ConsoleOptions options;
        bool terminal;
        bool wanted;
    };
    // In the last row quiet wins over both the request for progress and the terminal.
    const std::vector<Case> cases = {
        {{}, true, true},
        {{}, false, false},  // a log gets no progress lines
        {{false, false, true}, false, true},
        {{true, false, true}, true, false},
    };
    for (const Case& c : cases) EXPECT_EQ(console::progressWanted(c.options, c.terminal), c.wanted);
}

}  // namespace
