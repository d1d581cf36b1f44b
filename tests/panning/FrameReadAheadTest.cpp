/*
 * Compares the frames that come through FrameReadAhead with frames decoded directly from the same
 * clip, and checks that the reader can be destroyed while frames are still unread. In both tests
 * the capture is declared before the reader built on it, so the capture outlives the reader.
 */
#include <gtest/gtest.h>

#include <vector>

#include "PanTestSupport.h"
#include "panning/FrameReadAhead.h"

namespace {

const cv::Size kClipSize(320, 240);

TEST(FrameReadAhead, DeliversEveryFrameOnceInOrderThenEnds) {
    pantest::TempDir dir;
    const int frames = 12;
    pantest::writePatternClip(dir.file("clip.avi"), kClipSize, frames, 25);
    const std::vector<cv::Mat> direct = pantest::readAllFrames(dir.file("clip.avi"));
    ASSERT_EQ(static_cast<int>(direct.size()), frames);

    // The depths cover 0, two values smaller than the 12-frame clip, and 64, which is more than
    // the whole clip.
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
    // 20 frames against a depth of 2: after one read, far more remain than the queue may hold.
    pantest::writePatternClip(dir.file("clip.avi"), kClipSize, 20, 25);
    cv::VideoCapture capture(dir.file("clip.avi"));
    {
        FrameReadAhead ahead(capture, 2);
        cv::Mat frame;
        ASSERT_TRUE(ahead.read(frame));
    }  // the decoder is waiting for room in a full queue here; leaving must not hang
    SUCCEED();
}

}  // namespace
