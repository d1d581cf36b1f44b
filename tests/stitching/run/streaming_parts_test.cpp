// The parts of the streaming run on their own: the readers with their recycled buffers and their account of
// how an input ended, the compose workers, and the writer that keeps input order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <opencv2/videoio.hpp>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "TempDirectory.h"
#include "stitching/run/compose_pool.h"
#include "stitching/run/input_decoders.h"
#include "stitching/run/ordered_writer.h"

namespace {

using testsupport::TempDirectory;

// Used for the writer as well as the frames given to it; cv::VideoWriter needs frames of the size
// it was opened with.
const cv::Size FRAME(64, 48);

// Frame k of input `input` is one flat grey level, so any decoded frame tells which one it is.
int levelOf(int input, int k) { return 10 + 11 * k + 3 * input; }

// With a count of 0 the clip is opened and closed without a frame, which one case below relies on.
// Levels must stay within 255: the highest used, frame 19 of input 2, is 10 + 209 + 6 = 225.
void writeClip(const std::string& path, int input, int frames) {
    cv::VideoWriter writer(path, cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10, FRAME, true);
    ASSERT_TRUE(writer.isOpened()) << path;
    for (int k = 0; k < frames; ++k) writer << cv::Mat(FRAME, CV_8UC3, cv::Scalar::all(levelOf(input, k)));
}

// Reverses levelOf and rounds, so compression may shift the mean by up to about 5 levels without
// changing the answer. Frame 4 of input 1 is written at 57; a decoded mean of 58.2 gives 45.2 / 11
// = 4.1, hence 4.
int frameOf(const cv::Mat& frame, int input) {
    return static_cast<int>(std::lround((cv::mean(frame)[0] - 10 - 3 * input) / 11));
}

struct Inputs {
    std::vector<cv::VideoCapture> videos;
    std::vector<double> counts;
};
// Collects each count while the captures are still here, since the tests then move them into the
// reader. The two vectors share their index. EXPECT is used because ASSERT cannot return from a
// function with a result.
Inputs open(const std::vector<std::string>& paths) {
    Inputs inputs;
    for (const std::string& path : paths) {
        inputs.videos.emplace_back(path);
        EXPECT_TRUE(inputs.videos.back().isOpened()) << path;
        inputs.counts.push_back(inputs.videos.back().get(cv::CAP_PROP_FRAME_COUNT));
    }
    return inputs;
}

class InputDecodersTest : public ::testing::Test {
  protected:
    // Runs once for the whole suite, so the tests share these clips and must not alter them. The
    // variants are written as input 1 because they take the second place among the inputs.
    static void SetUpTestSuite() {
        clips = std::make_unique<TempDirectory>();
        for (int input = 0; input < 3; ++input) writeClip(clip("long" + std::to_string(input)), input, 20);
        writeClip(clip("short1"), 1, 12);
        writeClip(clip("cut1"), 1, 20);
        // Cutting off the last quarter of the bytes leaves a clip that still announces 20 frames
        // but yields fewer.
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
    // Buffers are told apart by the address of their pixels. With depth 3 at most 3 * (3 + 1) + 1
    // = 13 addresses may appear, although 60 frames are decoded.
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
    // The cv::Mat assignment shared the pixels instead of copying them, so this would show a later
    // frame if the reader had reused that buffer in the 15 sets that followed.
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
        int frameSets;
        InputEnd::Kind kind;
        int input;  // -1 when any may be named
    };
    // An input that delivers all it announced ends normally, even if it is shorter than the
    // others: 12 sets for the short clip. Stopping at the limit is no input's end, hence None
    // after 7 sets. A frameSets of -1 means the number is not fixed in advance, as for the cut
    // clip.
    const std::vector<Case> cases = {
        {"all inputs to their end", clip("long1"), 1000, 20, InputEnd::Kind::AtItsEnd, -1},
        {"a shorter input", clip("short1"), 1000, 12, InputEnd::Kind::AtItsEnd, 1},
        {"the frame limit", clip("long1"), 7, 7, InputEnd::Kind::None, -1},
        {"a file cut short", clip("cut1"), 1000, -1, InputEnd::Kind::Early, 1},
        {"no frame at all", clip("empty1"), 1000, 0, InputEnd::Kind::NoFrame, 1},
    };
    for (const Case& c : cases) {
        Inputs inputs = open({clip("long0"), c.secondInput, clip("long2")});
        InputDecoders reader(std::move(inputs.videos), inputs.counts, 2, c.limit);
        FrameSet frameSet;
        int frameSets = 0;
        while (reader.next(frameSet)) ++frameSets;
        // Asked only after next has returned false, when the reason for stopping is settled.
        InputEnd end = reader.ending();
        EXPECT_EQ(end.kind, c.kind) << c.name;
        if (c.frameSets >= 0) {
            EXPECT_EQ(frameSets, c.frameSets) << c.name;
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

TEST(ComposePool, EveryTaskRunsOnceOnItsWorkerAndDrainWaitsForAll) {
    ComposePool pool(4, 2);
    // Indexed by the worker number a task receives; a default-constructed id marks a worker that
    // has not run a task yet.
    std::vector<std::thread::id> workerThreads(pool.size());
    std::vector<std::atomic<int>> runs(200);
    std::atomic<bool> sameThread{true};
    for (int k = 0; k < 200; ++k)
        pool.submit([&, k](int worker) {
            // Each worker index belongs to one thread: per-worker state needs no lock.
            static std::mutex idsMutex;
            {
                // Guards the test's own table of ids. The first task on a worker records its
                // thread, and later ones compare with it.
                std::lock_guard<std::mutex> lock(idsMutex);
                if (workerThreads[worker] == std::thread::id())
                    workerThreads[worker] = std::this_thread::get_id();
                if (workerThreads[worker] != std::this_thread::get_id()) sameThread = false;
            }
            // Tasks 0, 50, 100 and 150 throw before counting, so their count stays 0 while the
            // other 196 must reach exactly 1. The lock has already been released here.
            if (k % 50 == 0) throw std::runtime_error("a failing task ends only itself");
            // Without the pause the tasks could be over before drain is called, and its waiting
            // would go untested.
            std::this_thread::sleep_for(std::chrono::microseconds(200));
            ++runs[k];
        });
    // The counts may be read only after this returns, as tasks still running would be changing
    // them.
    pool.drain();
    for (int k = 0; k < 200; ++k) EXPECT_EQ(runs[k].load(), k % 50 == 0 ? 0 : 1) << k;
    EXPECT_TRUE(sameThread);
}

// The writer's output as it happens: every frame written and every progress line, in one sequence.
class OrderedWriterTest : public ::testing::Test {
  protected:
    // Reads the frame number back from the single pixel that panorama stored. The default of -1
    // matches no frame, so that sink does not throw. Printing to stdout puts frames and the
    // writer's progress lines into one captured text, where their order can be compared.
    OrderedWriter::FrameSink loggingSink(int failAt = -1) {
        return [this, failAt](const cv::Mat& panorama) {
            int index = panorama.at<int>(0, 0);
            if (index == failAt) throw std::runtime_error("No space left on device");
            std::printf("frame %d\n", index);
        };
    }
    static cv::Mat panorama(int index) { return cv::Mat(1, 1, CV_32S, cv::Scalar(index)); }
};

TEST_F(OrderedWriterTest, PanoramasHandedInOutOfOrderAreWrittenInOrderWithTheirProgressLines) {
    testing::internal::CaptureStdout();
    {
        OrderedWriter writer(loggingSink(), 8);
        // Requested before any frame arrives, yet the line must appear only once two frames are
        // written, between frame 1 and frame 2.
        writer.progressAt(2, 5);
        std::vector<std::thread> composers;
        for (int index : {4, 1, 3, 0, 2})
            composers.emplace_back([&writer, index] {
                // Makes the frames arrive roughly in reverse: frame 4 waits 0 ms and frame 0 waits
                // 20 ms.
                std::this_thread::sleep_for(std::chrono::milliseconds(5 * (4 - index)));
                writer.submit(index, panorama(index));
            });
        for (std::thread& composer : composers) composer.join();
        writer.progressAt(5, 5);
        writer.finish(5);
        EXPECT_EQ(writer.written(), 5);
        EXPECT_FALSE(writer.failed());
    }
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "frame 0\nframe 1\nStitching progress: 2 / 5 = 40.00%\nframe 2\nframe 3\nframe 4\n"
              "Stitching progress: 5 / 5 = 100.00%\n");
}

TEST_F(OrderedWriterTest, AMissingPanoramaOrAFailedWriteEndsTheFileBeforeIt) {
    struct Case {
        std::string name;
        int missing;  // -1: none
        int sinkFailsAt;
        std::string output;
        std::string failure;
    };
    const std::vector<Case> cases = {
        {"a frame set that could not be composed", 2, -1, "frame 0\nframe 1\n", "bad frame"},
        {"a write that fails", -1, 1, "frame 0\n", "No space left on device"},
    };
    for (const Case& c : cases) {
        testing::internal::CaptureStdout();
        OrderedWriter writer(loggingSink(c.sinkFailsAt), 2);
        // Neither case gets as far as four written frames, so no progress line may show up in the
        // expected output.
        writer.progressAt(4, 4);
        // Past the window: a panorama that arrives after the writer stopped does not wait for its turn.
        for (int index = 4; index >= 0; --index)
            if (index == c.missing)
                writer.missing(index, "bad frame");
            else if (index < 2)
                writer.submit(index, panorama(index));
        // Frame 3 can have no turn, since the output has ended before it. If submit kept waiting
        // for one, the join below would hang.
        std::thread late([&] { writer.submit(3, panorama(3)); });
        writer.finish(4);
        late.join();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
        EXPECT_TRUE(writer.failed()) << c.name;
        EXPECT_EQ(writer.failure(), c.failure) << c.name;
        // Both cases count as failed, and this tells them apart: true only when the sink itself
        // threw, not when a panorama was reported missing.
        EXPECT_EQ(writer.sinkFailed(), c.sinkFailsAt >= 0) << c.name;
    }
}

}  // namespace
