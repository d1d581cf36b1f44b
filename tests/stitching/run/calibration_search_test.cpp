/*
 * Checks laterCalibrationFrameSets against a table of frame rates and video lengths, comparing the
 * whole list in order.
 */
#include "stitching/run/calibration_search.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(CalibrationSearch, LaterFrameSetsAreOneASecondApartWithinTheBudgetAndTheLimit) {
    struct Case {
        double fps;
        int noOfFrames;
        std::vector<int> frameSets;
    };
    // A frame set stays below noOfFrames: 61 frames still reach 60, but 25 frames at 25 fps give
    // none. A rate of 0 steps by one.
    const Case cases[] = {
        {25, 60, {25, 50}},  {29.97, 61, {30, 60}}, {5, 1000, {5, 10, 15, 20, 25, 30, 35, 40, 45, 50}},
        {0.5, 4, {1, 2, 3}},  // a time-lapse: every frame set is more than a second apart
        {25, 25, {}},        {25, 1, {}},           {0, 3, {1, 2}},
        {1e300, 100, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(laterCalibrationFrameSets(c.fps, c.noOfFrames), c.frameSets)
            << c.fps << ", " << c.noOfFrames;
}

}  // namespace
