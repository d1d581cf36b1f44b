/*
 * Holds the tracker's text form, "N X Y" or "N - -", to a round trip: lines are written to a
 * string, the same texts are parsed back, and near misses are refused.
 */
#include "tracking/tracker_line.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

// What the tracker writes reads back as the same frame and position, with and without a detection.
TEST(TrackerLine, WrittenLinesReadBackAsWritten) {
    std::ostringstream out;
    writeTrackerLine(out, 7, cv::Point(1500, -3));
    writeTrackerLine(out, 8, std::nullopt);
    EXPECT_EQ(out.str(), "7 1500 -3\n8 - -\n");

    const std::optional<TrackerLine> found = parseTrackerLine("7 1500 -3");
    ASSERT_TRUE(found);
    EXPECT_EQ(found->line, 7);
    EXPECT_TRUE(found->detected);
    EXPECT_EQ(found->x, 1500);
    EXPECT_EQ(found->y, -3);

    const std::optional<TrackerLine> missed = parseTrackerLine("8 - -");
    ASSERT_TRUE(missed);
    EXPECT_EQ(missed->line, 8);
    EXPECT_FALSE(missed->detected);
}

TEST(TrackerLine, LinesInNeitherFormAreRefused) {
    // The last text has the right shape, but 99999999999 does not fit a 32-bit int; it must be
    // refused, not cut down to another number.
    for (const char* text : {"", "7", "7 1500", "x 1 2", "7 - 3", "7 a b", "7 99999999999 1"})
        EXPECT_FALSE(parseTrackerLine(text)) << '"' << text << '"';
}

}  // namespace
