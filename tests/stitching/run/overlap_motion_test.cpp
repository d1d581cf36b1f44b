// The start of a camera's video as the start offsets are found from it.
#include "stitching/run/overlap_motion.h"

#include <gtest/gtest.h>

#include <opencv2/videoio.hpp>

#include "damaged_media.h"
#include "temp_directory.h"

namespace {

// A camera whose fourth frame cannot be decoded shows its fifth in that frame's place, as the stitching run
// does: its movement then starts where it starts in the panorama, not a frame early.
TEST(OverlapMotion, AClipOfACameraThatLostAFrameStaysInStepWithItsTime) {
    testsupport::TempDirectory directory;
    const cv::Size size(320, 240);
    {
        cv::VideoWriter writer(directory.file("plain.avi"), cv::VideoWriter::fourcc('M', 'J', 'P', 'G'), 10,
                               size, true);
        ASSERT_TRUE(writer.isOpened());
        for (int k = 0; k < 8; ++k) writer << cv::Mat(size, CV_8UC3, cv::Scalar::all(20 + 25 * k));
    }
    testsupport::writeCopyWithDamagedFrame(directory.file("plain.avi"), directory.file("damaged.avi"), 3);
    const MotionClip clip = readMotionClip(directory.file("damaged.avi"), 8, 160);
    EXPECT_EQ(clip.problem, "");
    ASSERT_EQ(clip.frames.size(), 8u);
    for (int k = 0; k < 8; ++k) {
        EXPECT_EQ(clip.frames[k].cols, 160);
        EXPECT_NEAR(cv::mean(clip.frames[k])[0], 20 + 25 * (k == 3 ? 4 : k), 3) << "frame " << k;
    }
}

}  // namespace
