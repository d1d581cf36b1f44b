// The scale a panorama is composed at: the whole of it within the width asked for and within what the
// encoder takes on either side, as large as that allows, never above the cameras' own resolution.
#include "stitching/run/panorama_size.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

TEST(PanoramaSize, ALargePanoramaIsComposedAtTheLargestScaleThatFits) {
    struct Case {
        std::string name;
        cv::Size full;
        int maxWidth;
        cv::Size composed;  // about; within the rounding room of the scale
    };
    const std::vector<Case> cases = {
        {"small enough", {3078, 722}, kEncoderMostSide, {3078, 722}},
        {"two 4K cameras", {9119, 4903}, kEncoderMostSide, {8186, 4401}},
        {"a tall rig", {3000, 9000}, kEncoderMostSide, {2729, 8186}},
        {"a width asked for", {797, 291}, 400, {396, 145}},
        {"asked for more than the encoder takes", {12000, 2000}, 20000, {8186, 1364}},
        {"exactly the width asked for", {400, 145}, 400, {400, 145}},
    };
    for (const Case& c : cases) {
        const PanoramaScale scale = panoramaScale(c.full, c.maxWidth);
        EXPECT_LE(scale.scale, 1) << c.name;
        EXPECT_EQ(scale.composed, c.composed) << c.name;
        // A scaled panorama leaves room for the pixels that rounding the cameras' bounds can add.
        if (scale.scale == 1) continue;
        EXPECT_LE(c.full.width * scale.scale + 4, std::min(c.maxWidth, kEncoderMostSide)) << c.name;
        EXPECT_LE(c.full.height * scale.scale + 4, kEncoderMostSide) << c.name;
    }
}
