// The writer on its own: input order whatever order panoramas arrive in, progress lines once their frames
// are written, and a missing panorama or a failed write ending the file before it.
#include "stitching/run/ordered_writer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <opencv2/core.hpp>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

// The writer's output as it happens: every frame written and every progress line, in one sequence.
class OrderedWriterTest : public ::testing::Test {
  protected:
    OrderedWriter::FrameSink loggingSink(int failAt = -1) {
        return [this, failAt](const EncoderPicture& panorama) {
            const int index = panorama.size().width / 2 - 1;
            if (index == failAt) throw std::runtime_error("No space left on device");
            std::printf("frame %d\n", index);
        };
    }
    // Panorama `index` is told by its width.
    static EncoderPicture panorama(int index) {
        return EncoderPicture::fromBgr(cv::Mat(2, 2 * (index + 1), CV_8UC3, cv::Scalar(10, 20, 30)));
    }
};

TEST_F(OrderedWriterTest, PanoramasHandedInOutOfOrderAreWrittenInOrderWithTheirProgressLines) {
    testing::internal::CaptureStdout();
    {
        OrderedWriter writer(loggingSink(), 8);
        writer.progressAt(2, 5);
        std::vector<std::thread> composers;
        for (int index : {4, 1, 3, 0, 2})
            composers.emplace_back([&writer, index] {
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
        writer.progressAt(4, 4);
        // Past the window: a panorama that arrives after the writer stopped does not wait for its turn.
        for (int index = 4; index >= 0; --index)
            if (index == c.missing)
                writer.missing(index, "bad frame");
            else if (index < 2)
                writer.submit(index, panorama(index));
        std::thread late([&] { writer.submit(3, panorama(3)); });
        writer.finish(4);
        late.join();
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.output) << c.name;
        EXPECT_TRUE(writer.failed()) << c.name;
        EXPECT_EQ(writer.failure(), c.failure) << c.name;
        EXPECT_EQ(writer.sinkFailed(), c.sinkFailsAt >= 0) << c.name;
    }
}

}  // namespace
