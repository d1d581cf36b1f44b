// Frame ranges as the command line states them, and the cuts of a recording into segments: on the encoder's
// key frames, in order, covering every frame set once.
#include "stitching/run/segment_frames.h"

#include <gtest/gtest.h>

namespace {

std::string texts(const std::vector<FrameRange>& ranges) {
    std::string joined;
    for (const FrameRange& range : ranges) joined += (joined.empty() ? "" : " ") + frameRangeText(range);
    return joined;
}

}  // namespace

TEST(SegmentFrames, RangesAreWholeNumbersInOrderOrOpenAtTheEnd) {
    struct Case {
        const char* text;
        const char* read;  // nullptr: refused
    };
    const Case cases[] = {
        {"0:12", "0:12"},  {"60:", "60:"},  {"7:8", "7:8"},    {"3:3", nullptr},         {"5:2", nullptr},
        {"-1:3", nullptr}, {":5", nullptr}, {"12", nullptr},   {"1:2:3", nullptr},       {"a:b", nullptr},
        {"", nullptr},     {"0:", "0:"},    {" 1:2", nullptr}, {"1234567890:", nullptr},
    };
    for (const Case& c : cases) {
        const std::optional<FrameRange> range = parseFrameRange(c.text);
        EXPECT_EQ(range ? frameRangeText(*range) : "refused", c.read ? c.read : "refused") << c.text;
    }
}

TEST(SegmentFrames, ARecordingIsCutOnKeyFramesAsEvenlyAsTheyAllow) {
    struct Case {
        int frameSets, segments;
        const char* ranges;
    };
    const Case cases[] = {
        {250, 4, "0:60 60:120 120:192 192:250"},
        {30, 2, "0:12 12:30"},
        {24, 4, "0:12 12:24"},  // fewer groups of pictures than segments
        {10, 3, "0:10"},
        {1, 1, "0:1"},
        {0, 4, ""},
        {100, 0, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(texts(segmentRanges(c.frameSets, c.segments)), c.ranges)
            << c.frameSets << " in " << c.segments;
}
