/*
 * Checks the tint on flat grey frames, so that one number describes the whole result.
 */
#include "stitching/run/frame_set_reader.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(SeamTint, EachInputIsScaledAndLiftedByItsPosition) {
    struct Case {
        int input, inputs, value, expected;
    };
    // The expected levels fit value * (0.5 + input / inputs) + input, capped at 255: input 1 of 3
    // turns 90 into 75 + 1 = 76.
    const std::vector<Case> cases = {
        {0, 2, 200, 100}, {1, 2, 200, 201}, {1, 2, 255, 255},  // saturated, not wrapped
        {0, 3, 90, 45},   {1, 3, 90, 76},   {2, 3, 90, 107},  {2, 3, 250, 255},
    };
    for (const Case& c : cases) {
        cv::Mat frame(4, 6, CV_8UC3, cv::Scalar(c.value, c.value, c.value));
        applySeamTint(frame, c.input, c.inputs);
        EXPECT_EQ(frame.type(), CV_8UC3);
        EXPECT_EQ(cv::norm(frame, cv::Mat(4, 6, CV_8UC3, cv::Scalar::all(c.expected)), cv::NORM_INF), 0)
            << "input " << c.input << " of " << c.inputs << ", value " << c.value;
    }
}

}  // namespace
