/*
 * Compares scaleDownByArea with OpenCV's own INTER_AREA resize on random pictures, over several
 * factors, channel counts and a view into a larger picture. A value may be off by one grey level.
 */
#include "panning/area_scaling.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>
#include <vector>

namespace {

TEST(AreaScaling, GivesOpenCVsAreaAveragingWithinAGreyLevel) {
    struct Case {
        cv::Size from;
        cv::Size to;
        int type;
    };
    const std::vector<Case> cases = {
        {{1700, 956}, {1280, 720}, CV_8UC3},   // a zooming window's fractional factor
        {{1282, 721}, {1280, 720}, CV_8UC3},   // just above the output
        {{1281, 720}, {1280, 720}, CV_8UC3},   // one axis not scaled
        {{3860, 2171}, {1280, 720}, CV_8UC3},  // a whole wide panorama, factor 3.02
        {{2560, 1440}, {1280, 720}, CV_8UC3},  // a whole factor
        {{999, 601}, {640, 360}, CV_8UC1},    {{37, 23}, {5, 3}, CV_8UC4},
    };
    // A fixed seed gives the same pictures on every run, so a failure can be repeated.
    cv::RNG random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.from << " to " << c.to << " type " << c.type);
        cv::Mat source(c.from, c.type);
        // The upper bound is exclusive, so the values cover 0 to 255.
        random.fill(source, cv::RNG::UNIFORM, 0, 256);
        cv::Mat expected;
        cv::resize(source, expected, c.to, 0, 0, cv::INTER_AREA);
        cv::Mat scaled;
        scaleDownByArea(source, scaled, c.to);
        ASSERT_EQ(scaled.size(), c.to);
        ASSERT_EQ(scaled.type(), c.type);
        EXPECT_LE(cv::norm(scaled, expected, cv::NORM_INF), 1);
        // Rounding apart, the same: hardly any value differs.
        cv::Mat differs;
        cv::compare(scaled, expected, differs, cv::CMP_NE);
        // Channels are unfolded because countNonZero takes a single one. At 1280x720 with three
        // channels 2764 values may differ; for the 5x3 picture the limit divides down to 0, so it
        // must match exactly.
        EXPECT_LE(cv::countNonZero(differs.reshape(1)),
                  static_cast<int>(differs.total() * differs.channels() / 1000));
    }
}

TEST(AreaScaling, ScalesAViewOfALargerPicture) {
    cv::Mat picture(900, 1600, CV_8UC3);
    cv::RNG(5).fill(picture, cv::RNG::UNIFORM, 0, 256);
    // Rows of the view are 3003 bytes long but lie 4800 bytes apart, so code that ran on from one
    // row into the next would read pixels outside the view.
    const cv::Mat view = picture(cv::Rect(101, 33, 1001, 563));
    cv::Mat expected;
    cv::resize(view, expected, cv::Size(800, 450), 0, 0, cv::INTER_AREA);
    cv::Mat scaled;
    scaleDownByArea(view, scaled, cv::Size(800, 450));
    EXPECT_LE(cv::norm(scaled, expected, cv::NORM_INF), 1);
}

}  // namespace
