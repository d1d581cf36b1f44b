// The readers on their own: frame sets in input order from a few recycled buffers, and their account of how
// an input ended.
#include "stitching/run/input_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <opencv2/videoio.hpp>
#include <set>
#include <string>
#include <vector>

#include "TempDirectory.h"

namespace {

using testsupport::TempDirectory;

const cv::Size FRAME(64, 48);

// Frame k of input `input` is one flat grey level, so any decoded frame tells which one it is.
int levelOf(int input, int k) { return 10 + 11 * k + 3 * input; }

// The writer closes the file on return, so the caller can then measure and cut it. A failed
// assertion here leaves only this function, not the suite's setup.
void writeClip(const std::string& path, int input, int frames) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, FRAME, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (int k = 0; k < frames; ++k) writer << cv::Mat(FRAME, CV_8UC3, cv::Scalar::all(levelOf(input, k)));
}

// Inverts levelOf() from the mean of the first channel. Frames lie 11 levels apart, so rounding
// absorbs a compression error of up to 5: input 0 at level 56 gives 46 / 11 = 4.2, frame 4.
int frameOf(const cv::Mat& frame, int input) {
    return static_cast<int>(std::lround((cv::mean(frame)[0] - 10 - 3 * input) / 11));
}

struct Inputs {
    std::vector<cv::VideoCapture> videos;
    std::vector<double> counts;
};
Inputs open(const std::vector<std::string>& paths) {
    Inputs inputs;
    for (const std::string& path : paths) {
        inputs.videos.emplace_back(path);
        EXPECT_TRUE(inputs.videos.back().isOpened()) << path;
        // The count the file claims, which the reader can hold against what it manages to decode;
        // the cut file is still expected to claim 20.
        inputs.counts.push_back(inputs.videos.back().get(cv::CAP_PROP_FRAME_COUNT));
    }
    return inputs;
}

class InputDecodersTest : public ::testing::Test {
  protected:
    // The clips are written once and shared by the tests, which only read them. Twenty frames of
    // three inputs reach level 10 + 11 * 19 + 3 * 2 = 225, so none saturates.
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        for (int input = 0; input < 3; ++input) writeClip(clip("long" + std::to_string(input)), input, 20);
        writeClip(clip("short1"), 1, 12);
        writeClip(clip("cut1"), 1, 20);
        // Drops the last quarter of the bytes, so the clip still opens but runs out of frames
        // early.
        std::filesystem::resize_file(clip("cut1"), std::filesystem::file_size(clip("cut1")) * 3 / 4);
        writeClip(clip("empty1"), 1, 0);
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string clip(const std::string& name) { return clips->file(name + ".avi"); }
    static std::unique_ptr<TempDirectory> clips;
};
std::unique_ptr<TempDirectory> InputDecodersTest::clips;

TEST_F(InputDecodersTest, FrameSetsComeInInputOrderFromAFewBuffersUsedOverAndOver) {
    Inputs inputs = open({clip("long0"), clip("long1"), clip("long2")});
    const int depth = 3;
    InputDecoders reader(std::move(inputs.videos), inputs.counts, depth, 1000);
    // Distinct pixel addresses stand for distinct buffers. With depth 3 the bound below is 3 * 4 +
    // 1 = 13, against 60 frames decoded.
    std::set<const uchar*> buffers;
    FrameSet frameSet;
    int k = 0;
    cv::Mat kept;
    for (; reader.next(frameSet); ++k) {
        ASSERT_EQ(frameSet.frames.size(), 3u);
        for (int input = 0; input < 3; ++input) {
            EXPECT_EQ(frameOf(frameSet.frames[input], input), k) << "input " << input;
            buffers.insert(frameSet.frames[input].data);
        }
        // A frame kept past its set is never decoded into again.
        if (k == 4) kept = frameSet.frames[0];
    }
    EXPECT_EQ(k, 20);
    // kept shares its pixels with the reader's buffer rather than copying them, so a reused buffer
    // would show a later frame here.
    EXPECT_EQ(frameOf(kept, 0), 4);
    // Up to `depth` sets ahead plus the one in hand, and one more buffer for the frame kept.
    EXPECT_LE(buffers.size(), 3u * (depth + 1) + 1);
    EXPECT_EQ(reader.ending().kind, InputEnd::Kind::AtItsEnd);
}

TEST_F(InputDecodersTest, TheEndSaysWhichInputEndedWhereAndWhy) {
    struct Case {
        std::string name;
        std::string secondInput;
        int limit;
        // -1 when the number depends on where the cut falls.
        int frameSets;
        InputEnd::Kind kind;
        int input;  // -1 when any may be named
    };
    const std::vector<Case> cases = {
        {"all inputs to their end", clip("long1"), 1000, 20, InputEnd::Kind::AtItsEnd, -1},
        {"a shorter input", clip("short1"), 1000, 12, InputEnd::Kind::AtItsEnd, 1},
        {"the frame limit", clip("long1"), 7, 7, InputEnd::Kind::None, -1},
        {"a file cut short", clip("cut1"), 1000, -1, InputEnd::Kind::Early, 1},
        {"no frame at all", clip("empty1"), 1000, 0, InputEnd::Kind::NoFrame, 1},
    };
    for (const Case& c : cases) {
        // The input under test sits in the middle, so naming it means answering 1, not merely the
        // first or the last.
        Inputs inputs = open({clip("long0"), c.secondInput, clip("long2")});
        InputDecoders reader(std::move(inputs.videos), inputs.counts, 2, c.limit);
        FrameSet frameSet;
        int frameSets = 0;
        while (reader.next(frameSet)) ++frameSets;
        InputEnd end = reader.ending();
        EXPECT_EQ(end.kind, c.kind) << c.name;
        if (c.frameSets >= 0) {
            EXPECT_EQ(frameSets, c.frameSets) << c.name;
        } else {
            EXPECT_GT(frameSets, 0) << c.name;
            EXPECT_LT(frameSets, 20) << c.name;
            // The sets must stop with the last frame the cut input gave, while 20 is what its file
            // promised.
            EXPECT_EQ(end.framesRead, frameSets) << c.name;
            EXPECT_EQ(end.framesExpected, 20) << c.name;
        }
        if (c.input >= 0) {
            EXPECT_EQ(end.input, c.input) << c.name;
        }
        EXPECT_FALSE(reader.next(frameSet)) << c.name << ": the end stays the end";
    }
}

}  // namespace
