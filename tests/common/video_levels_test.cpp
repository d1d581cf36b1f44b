// The levels a stream states, against the sizes and rates the standards' tables name for them.
#include "common/video_levels.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The name only labels a failure; the level is computed from the size and rate.
struct Picture {
    std::string name;
    int width, height;
    double fps;
};

TEST(VideoLevels, Mpeg4SimpleProfileTakesTheLowestLevelThatHoldsTheSizeAndRate) {
    struct Case {
        Picture picture;
        int level;
        // False when even the highest level is too small; the level returned is then still the
        // highest one, 6.
        bool fits;
    };
    // Sizes count in macroblocks of 16x16, rounded up. 720p is 80 x 45 = 3600 of them, so 30 fps
    // makes 108000 a second and 60 fps makes 216000, which is too many. The panorama fails on size
    // alone: 198 x 43 = 8514.
    const std::vector<Case> cases = {
        {{"QCIF at 15", 176, 144, 15}, 1, true},
        {{"CIF at 15", 352, 288, 15}, 2, true},
        {{"CIF at 30", 352, 288, 30}, 3, true},
        {{"VGA at 30 (4a)", 640, 480, 30}, 4, true},
        {{"PAL at 25", 720, 576, 25}, 5, true},
        {{"the 800x600 pan window at 25", 800, 600, 25}, 6, true},
        {{"the 800x600 pan window at 29.97", 800, 600, 30000.0 / 1001}, 6, true},
        {{"720p at 30", 1280, 720, 30}, 6, true},
        {{"720p at 60: beyond level 6", 1280, 720, 60}, 6, false},
        {{"a panorama", 3168, 682, 30}, 6, false},
    };
    for (const Case& c : cases) {
        const video_levels::Mpeg4Level level =
            video_levels::mpeg4SimpleProfileLevel(c.picture.width, c.picture.height, c.picture.fps);
        EXPECT_EQ(level.level, c.level) << c.picture.name;
        EXPECT_EQ(level.fits, c.fits) << c.picture.name;
    }
}

TEST(VideoLevels, H264TakesTheLowestLevelThatHoldsSizeRateAndFourReferencePictures) {
    struct Case {
        Picture picture;
        // Ten times the level number, so 31 stands for level 3.1.
        int idc;
        bool fits;
    };
    // Either size or rate can decide. The tiny clip has 10 x 8 = 80 macroblocks against QCIF's 99,
    // but at 25 fps that is 2000 a second against 1485, so it needs the higher level.
    const std::vector<Case> cases = {
        {{"QCIF at 15", 176, 144, 15}, 10, true},
        {{"a tiny test clip", 160, 120, 25}, 11, true},
        {{"PAL at 25", 720, 576, 25}, 30, true},
        {{"the 800x600 pan window at 29.97", 800, 600, 30000.0 / 1001}, 31, true},
        {{"720p at 30", 1280, 720, 30}, 31, true},
        {{"720p at 60", 1280, 720, 60}, 32, true},
        {{"1080p at 30 (1088 coded rows)", 1920, 1080, 30}, 40, true},
        {{"1080p at 60", 1920, 1080, 60}, 42, true},
        {{"a three-camera panorama", 3168, 682, 30}, 42, true},
        {{"4K at 30", 3840, 2160, 30}, 51, true},
        // 9000 is 563 macroblocks across, beyond level 5.2's sqrt(8 x 36864) = 543 though its area fits.
        {{"a thin wide panorama", 9000, 400, 30}, 60, true},
        {{"8K at 30", 8192, 4320, 30}, 60, true},
        {{"9119x4903: beyond every level", 9119, 4903, 30}, 62, false},
    };
    for (const Case& c : cases) {
        const video_levels::H264Level level =
            video_levels::h264Level(c.picture.width, c.picture.height, c.picture.fps);
        EXPECT_EQ(level.idc, c.idc) << c.picture.name;
        // As with MPEG-4, a picture that fits nowhere still gets the highest level, 62, so a
        // caller has to look at fits as well.
        EXPECT_EQ(level.fits, c.fits) << c.picture.name;
    }
    // High profile's limits are 1.25 times the table's: level 3.1 allows 14 Mbit/s there.
    EXPECT_EQ(video_levels::h264Level(1280, 720, 30).maxBitRate, 17500000);
}

}  // namespace
