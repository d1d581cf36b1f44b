// Which part of each panorama reaches the file.
#include "stitching/run/written_region.h"

#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include "stitching/run/encoder_picture.h"

TEST(WrittenRegion, LargestRectangleInsideAMask) {
    struct Case {
        const char* name;
        cv::Size size;
        std::vector<cv::Rect> filled;
        cv::Rect expected;
    };
    // The cross holds bars of 6x30 = 180 and 40x5 = 200 pixels, so the wider one wins. With the
    // two blocks, the left block, the right block and the 50x10 strip across their shared rows all
    // have 500 pixels, so that case also pins which of several equal rectangles is returned.
    const std::vector<Case> cases = {
        {"all of it", {40, 30}, {{0, 0, 40, 30}}, {0, 0, 40, 30}},
        {"nothing", {40, 30}, {}, {}},
        {"a cross: the wider bar", {40, 30}, {{10, 0, 6, 30}, {0, 12, 40, 5}}, {0, 12, 40, 5}},
        {"two blocks side by side at different heights",
         {50, 30},
         {{0, 0, 25, 20}, {25, 10, 25, 20}},
         {0, 0, 25, 20}},
        {"one pixel", {5, 5}, {{3, 4, 1, 1}}, {3, 4, 1, 1}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat mask = cv::Mat::zeros(c.size, CV_8U);
        for (const cv::Rect& r : c.filled) mask(r).setTo(255);
        const cv::Rect found = largestRectangleInside(mask);
        EXPECT_EQ(found.area(), c.expected.area());
        // An empty result is compared by area alone, so its position is left open.
        if (c.expected.area() > 0) {
            EXPECT_EQ(found, c.expected);
            EXPECT_EQ(cv::countNonZero(mask(found)), found.area());
        }
    }
}

TEST(WrittenRegion, EvenSidesAndTheBordersCutOnlyWhenAsked) {
    // A panorama whose covered area bulges: a curved band like the one a panini projection leaves.
    const cv::Size panorama(301, 121);
    cv::Mat covered = cv::Mat::zeros(panorama, CV_8U);
    cv::ellipse(covered, cv::Point(150, 60), cv::Size(150, 70), 0, 0, 360, cv::Scalar(255), cv::FILLED);
    covered.rowRange(0, 5).setTo(0);

    EXPECT_EQ(writtenRegion(panorama, false, covered), cv::Rect(0, 0, 300, 120));
    EXPECT_EQ(writtenRegion(panorama, false, cv::Mat()), cv::Rect(0, 0, 300, 120));
    const cv::Rect cropped = writtenRegion(panorama, true, covered);
    EXPECT_EQ(cropped.width % 2 + cropped.height % 2, 0) << cropped;
    EXPECT_EQ(cv::countNonZero(covered(cropped)), cropped.area()) << cropped;
    EXPECT_GT(cropped.area(), panorama.area() / 2) << cropped;
    // Nothing covered keeps the whole panorama rather than write nothing.
    EXPECT_EQ(writtenRegion(panorama, true, cv::Mat::zeros(panorama, CV_8U)), cv::Rect(0, 0, 300, 120));

    // The view every panorama is converted from for the encoder: the same picture as from a copy of the
    // region, with no copy of the pixels.
    cv::Mat textured(panorama, CV_8UC3);
    cv::randu(textured, 0, 256);
    const cv::Mat view = writtenView(textured, cropped);
    EXPECT_EQ(view.data, textured(cropped).data);
    const cv::Mat fromView = EncoderPicture::fromBgr(view).planarData();
    const cv::Mat fromCopy = EncoderPicture::fromBgr(textured(cropped).clone()).planarData();
    ASSERT_EQ(fromView.size(), fromCopy.size());
    EXPECT_EQ(cv::norm(fromView, fromCopy, cv::NORM_INF), 0);
}
