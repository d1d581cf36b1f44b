#include "panning/frame_read_ahead.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>
#include <vector>

#include "pan_test_support.h"

namespace {

const cv::Size kClipSize(320, 240);

TEST(FrameReadAhead, DeliversEveryFrameOnceInOrderThenEnds) {
    pantest::TempDir dir;
    const int frames = 12;
    pantest::writePatternClip(dir.file("clip.avi"), kClipSize, frames, 25);
    const std::vector<cv::Mat> direct = pantest::readAllFrames(dir.file("clip.avi"));
    ASSERT_EQ(static_cast<int>(direct.size()), frames);

    for (const std::size_t depth : {std::size_t{0}, std::size_t{1}, std::size_t{4}, std::size_t{64}}) {
        SCOPED_TRACE(depth);
        cv::VideoCapture capture(dir.file("clip.avi"));
        FrameReadAhead ahead(capture, depth);
        cv::Mat frame;
        for (int i = 0; i < frames; ++i) {
            ASSERT_TRUE(ahead.read(frame)) << "frame " << i;
            EXPECT_EQ(cv::norm(frame, direct[i], cv::NORM_INF), 0) << "frame " << i;
        }
        EXPECT_FALSE(ahead.read(frame));
        EXPECT_FALSE(ahead.read(frame));  // stays ended
    }
}

TEST(FrameReadAhead, StopsPromptlyWhenDroppedBeforeTheEnd) {
    pantest::TempDir dir;
    pantest::writePatternClip(dir.file("clip.avi"), kClipSize, 20, 25);
    // Owned with the dropping thread, so that a hung thread left behind still has its input and promise.
    auto capture = std::make_shared<cv::VideoCapture>(dir.file("clip.avi"));
    std::promise<bool> left;
    std::future<bool> readAndLeft = left.get_future();
    std::thread dropping([capture, left = std::move(left)]() mutable {
        bool read = false;
        {
            FrameReadAhead ahead(*capture, 2);
            cv::Mat frame;
            read = ahead.read(frame);
        }  // the decoder is waiting for room in a full queue here; leaving must not hang
        left.set_value(read);
    });
    // A generous bound: a hang fails here instead of holding the suite until its time limit.
    if (readAndLeft.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
        dropping.detach();
        FAIL() << "dropping the read-ahead before the end did not return";
    }
    dropping.join();
    EXPECT_TRUE(readAndLeft.get());
}

}  // namespace
