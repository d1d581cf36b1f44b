/*
 * Checks which window size is panned over a panorama, and what the user is told when the asked
 * size doesn't fit. A table pairs asked and panorama sizes with the upscale flag, and one loop
 * compares the output size, the returned flag and the exact note. An empty note means the asked
 * size fits.
 */
#include "run/pan_size.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PanSize, APanoramaTooSmallForTheAskedSizeIsPannedAtTheLargestItHoldsOrScaledUp) {
    struct Case {
        cv::Size asked;
        cv::Size panorama;
        bool upscale;
        cv::Size output;
        // Equals the flag passed in on each row, even for 1280x720 in 1280x720, where nothing has
        // to be scaled.
        bool upscaled;
        std::string note;
    };
    // Expected sizes are even: 599 rows give 598. Scaling up needs 1280 / 1.5 = 853 columns, so a
    // 980 wide window qualifies and a 512 wide one doesn't.
    const std::vector<Case> cases = {
        {{1280, 720}, {3860, 1750}, false, {1280, 720}, false, ""},
        {{1280, 720}, {1280, 720}, true, {1280, 720}, true, ""},
        // Three webcams: 552 high holds a 16:9 window 981 wide.
        {{1280, 720},
         {1353, 552},
         false,
         {980, 552},
         false,
         "the panorama is 1353x552, smaller than 1280x720: panning at 980x552 (--upscale would scale it up "
         "to "
         "1280x720)"},
        {{1280, 720},
         {1353, 552},
         true,
         {1280, 720},
         true,
         "the panorama is 1353x552, smaller than 1280x720: its view is scaled up to fill it"},
        // Too small for 1/1.5 of the asked width: the largest size it holds, whatever --upscale says.
        {{1280, 720},
         {640, 288},
         true,
         {512, 288},
         true,
         "the panorama is 640x288, smaller than 1280x720: panning at 512x288"},
        {{800, 600},
         {1000, 599},
         false,
         {798, 598},
         false,
         "the panorama is 1000x599, smaller than 800x600: panning at 798x598 (--upscale would scale it up to "
         "800x600)"},
        // Narrower than the output: the width decides.
        {{1280, 720},
         {962, 1500},
         false,
         {962, 542},
         false,
         "the panorama is 962x1500, smaller than 1280x720: panning at 962x542 (--upscale would scale it up "
         "to 1280x720)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.asked << " in " << c.panorama << (c.upscale ? " upscale" : ""));
        const PanSize size = choosePanSize(c.asked, c.panorama, c.upscale);
        EXPECT_EQ(size.output, c.output);
        EXPECT_EQ(size.upscale, c.upscaled);
        EXPECT_EQ(size.note, c.note);
    }
}

}  // namespace
