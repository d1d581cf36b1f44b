// The readers on their own: frame sets in input order from a few recycled buffers, and their account of how
// an input ended.
#include "stitching/run/input_decoders.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <opencv2/videoio.hpp>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "damaged_media.h"
#include "media_tools.h"
#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;

const cv::Size kFrame(64, 48);

// Frame k of input `input` is one flat grey level, so any decoded frame tells which one it is.
int levelOf(int input, int k) { return 10 + 11 * k + 3 * input; }

void writeClip(const std::string& path, int input, int frames, cv::Size size = kFrame) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, size, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (int k = 0; k < frames; ++k) writer << cv::Mat(size, CV_8UC3, cv::Scalar::all(levelOf(input, k)));
}

// Inverts levelOf() from the mean of the first channel. Frames lie 11 levels apart, so rounding
// absorbs a compression error of up to 5: input 0 at level 56 gives 46 / 11 = 4.2, frame 4.
int frameOf(const cv::Mat& frame, int input) {
    return static_cast<int>(std::lround((cv::mean(frame)[0] - 10 - 3 * input) / 11));
}

// The containers' frame counts, as the run passes them.
std::vector<double> countsOf(const std::vector<std::string>& paths) {
    std::vector<double> counts;
    for (const std::string& path : paths)
        counts.push_back(cv::VideoCapture(path).get(cv::CAP_PROP_FRAME_COUNT));
    return counts;
}

// Decoders at the clips' rate of 10 frames a second, their lines about cameras kept in step in `notes`.
std::unique_ptr<InputDecoders> decoders(const std::vector<std::string>& paths, int depth, int limit,
                                        std::ostream& notes) {
    return std::make_unique<InputDecoders>(paths, countsOf(paths), 10, depth, limit, notes);
}

void ffmpeg(const std::vector<std::string>& arguments) {
    std::vector<std::string> all = {"-v", "error", "-y"};
    all.insert(all.end(), arguments.begin(), arguments.end());
    const testsupport::ProgramRun run = testsupport::runTool("ffmpeg", all);
    ASSERT_EQ(run.exitCode, 0) << run.err;
}

class InputDecodersTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        for (int input = 0; input < 3; ++input) writeClip(clip("long" + std::to_string(input)), input, 20);
        writeClip(clip("short1"), 1, 12);
        writeClip(clip("cut1"), 1, 20);
        std::filesystem::resize_file(clip("cut1"), std::filesystem::file_size(clip("cut1")) * 3 / 4);
        writeClip(clip("empty1"), 1, 0);
        // Large enough frames that the damage stays within one of them.
        writeClip(clip("large1"), 1, 20, cv::Size(320, 240));
        testsupport::writeCopyWithDamagedFrame(clip("large1"), clip("damaged1"), 8);
        // Frames 5 and 6 left out, the others at their times; then the same with a gap of five seconds.
        ffmpeg({"-i", clip("long1"), "-vf", "select=not(between(n\\,5\\,6))", "-fps_mode", "passthrough",
                "-c:v", "mjpeg", "-q:v", "2", clips->file("gaps1.mkv")});
        ffmpeg({"-i", clip("long1"), "-vf", "setpts=PTS+gte(N\\,10)*5/TB", "-fps_mode", "passthrough", "-c:v",
                "mjpeg", "-q:v", "2", clips->file("jump1.mkv")});
        writeClip(clip("small1"), 1, 10, cv::Size(32, 24));
        testsupport::writeTextFile(clips->file("list.txt"), "file short1.avi\nfile small1.avi\n");
        ffmpeg({"-f", "concat", "-i", clips->file("list.txt"), "-c", "copy", clip("resized1")});
    }
    static void TearDownTestSuite() { clips.reset(); }
    static std::string clip(const std::string& name) { return clips->file(name + ".avi"); }
    static std::unique_ptr<TempDirectory> clips;
};
std::unique_ptr<TempDirectory> InputDecodersTest::clips;

TEST_F(InputDecodersTest, FrameSetsComeInInputOrderFromAFewBuffersUsedOverAndOver) {
    const int depth = 3;
    std::ostringstream notes;
    const std::unique_ptr<InputDecoders> decoding =
        decoders({clip("long0"), clip("long1"), clip("long2")}, depth, 1000, notes);
    InputDecoders& reader = *decoding;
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
    EXPECT_EQ(frameOf(kept, 0), 4);
    // Up to `depth` sets ahead plus the one in hand, and one more buffer for the frame kept.
    EXPECT_LE(buffers.size(), 3u * (depth + 1) + 1);
    EXPECT_EQ(reader.ending().kind, InputEnd::Kind::AtItsEnd);
    EXPECT_EQ(notes.str(), "");
}

TEST_F(InputDecodersTest, TheEndSaysWhichInputEndedWhereAndWhy) {
    struct Case {
        std::string name;
        std::string secondInput;
        int limit;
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
        {"frames of another size", clip("resized1"), 1000, 12, InputEnd::Kind::SizeChanged, 1},
        {"a jump of five seconds", clips->file("jump1.mkv"), 1000, 10, InputEnd::Kind::TimeJump, 1},
    };
    for (const Case& c : cases) {
        std::ostringstream notes;
        const std::unique_ptr<InputDecoders> decoding =
            decoders({clip("long0"), c.secondInput, clip("long2")}, 2, c.limit, notes);
        InputDecoders& reader = *decoding;
        FrameSet frameSet;
        int frameSets = 0;
        while (reader.next(frameSet)) ++frameSets;
        InputEnd end = reader.ending();
        EXPECT_EQ(end.kind, c.kind) << c.name;
        if (c.frameSets >= 0) {
            EXPECT_EQ(frameSets, c.frameSets) << c.name;
            EXPECT_EQ(end.framesRead, frameSets) << c.name;
        } else {
            EXPECT_GT(frameSets, 0) << c.name;
            EXPECT_LT(frameSets, 20) << c.name;
            EXPECT_EQ(end.framesRead, frameSets) << c.name;
            EXPECT_EQ(end.framesExpected, 20) << c.name;
        }
        if (c.input >= 0) {
            EXPECT_EQ(end.input, c.input) << c.name;
        }
        EXPECT_FALSE(reader.next(frameSet)) << c.name << ": the end stays the end";
    }
}

// A camera that misses frames (a damaged one, or a gap in its time) is kept in step: each frame set holds
// the frames taken at its moment, the frame after a gap fills the gap, and a line names the camera.
TEST_F(InputDecodersTest, ACameraThatMissesFramesIsKeptInStepAndNamed) {
    struct Case {
        std::string name;
        std::string secondInput;
        std::vector<int> framesShown;  // by the second input, frame set by frame set
        std::string note;
    };
    std::vector<int> damaged, gaps;
    for (int k = 0; k < 20; ++k) {
        damaged.push_back(k == 8 ? 9 : k);
        gaps.push_back(k == 5 || k == 6 ? 7 : k);
    }
    const std::vector<Case> cases = {
        {"a frame that cannot be decoded", clip("damaged1"), damaged,
         "damaged1.avi: frame set 9 has no frame (1 frame cannot be decoded); the frame after the gap is "
         "shown "
         "there, keeping the camera in step.\n"},
        {"frames missing from its time", clips->file("gaps1.mkv"), gaps,
         "gaps1.mkv: frame sets 6-7 have no frame (its timestamps go from 0.400 s to 0.700 s); the frame "
         "after "
         "the gap is shown there, keeping the camera in step.\n"},
    };
    for (const Case& c : cases) {
        std::ostringstream notes;
        const std::unique_ptr<InputDecoders> decoding =
            decoders({clip("long0"), c.secondInput, clip("long2")}, 2, 1000, notes);
        InputDecoders& reader = *decoding;
        FrameSet frameSet;
        std::vector<int> shown;
        while (reader.next(frameSet)) {
            EXPECT_EQ(frameOf(frameSet.frames[0], 0), static_cast<int>(shown.size())) << c.name;
            shown.push_back(frameOf(frameSet.frames[1], 1));
        }
        EXPECT_EQ(shown, c.framesShown) << c.name;
        EXPECT_EQ(reader.steps()[1].repeated, c.name == "a frame that cannot be decoded" ? 1 : 2) << c.name;
        const std::string said = notes.str();
        EXPECT_NE(said.find(c.note), std::string::npos) << c.name << "\n" << said;
    }
}

}  // namespace
