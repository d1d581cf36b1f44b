/*
 * Checks the image filters of the tracker one by one on small synthetic single-channel images,
 * mostly by counting the pixels that are not black. Settings are plain members set before a call,
 * but the dilation and erosion kernels take them over only through update(). Thresholding,
 * dilating and eroding leave their input alone and return another image, while masking blacks out
 * the caller's image itself. After mask(), getRect() and zeroMask describe the rectangle that
 * stayed open.
 */
#include <gtest/gtest.h>

#include <functional>
#include <opencv2/imgproc.hpp>

#include "tracking/Dilation.h"
#include "tracking/Erosion.h"
#include "tracking/Masking.h"
#include "tracking/Thresholding.h"

namespace {

// The fixed seed gives the same pixels for the same size on every run. The upper bound of 256 is
// exclusive, so values cover 0 to 255.
cv::Mat noiseImage(cv::Size size) {
    cv::Mat image(size, CV_8UC1);
    cv::RNG rng(7);
    rng.fill(image, cv::RNG::UNIFORM, 0, 256);
    return image;
}

// Size and type are compared first because the pixel comparison needs matching images.
// countNonZero() takes one channel, so this works for single-channel images only.
bool identical(const cv::Mat& a, const cv::Mat& b) {
    return a.size() == b.size() && a.type() == b.type() && cv::countNonZero(a != b) == 0;
}

TEST(Thresholding, PixelsStrictlyAboveSensitivityBecomeWhite) {
    struct Case {
        int sensitivity;
        uchar pixel;
        uchar expected;
    };
    // The pairs sit on both sides of the limit: with sensitivity 6, pixel 6 stays black and 7
    // turns white; with sensitivity 0, pixel 0 stays black and 1 turns white.
    const Case cases[] = {{6, 6, 0},   {6, 7, 255}, {6, 0, 0},    {0, 0, 0},
                          {0, 1, 255}, {50, 50, 0}, {50, 51, 255}};
    for (const Case& c : cases) {
        Thresholding thresholder;
        thresholder.threshold_sens = c.sensitivity;
        const cv::Mat input(4, 4, CV_8UC1, cv::Scalar(c.pixel));
        const cv::Mat binary = thresholder.threshold(input);
        // The unary plus in the message turns the uchar into an int, so that a number is printed
        // instead of a character.
        EXPECT_EQ(binary.at<uchar>(1, 1), c.expected)
            << "sensitivity " << c.sensitivity << ", pixel " << +c.pixel;
        EXPECT_EQ(input.at<uchar>(1, 1), c.pixel) << "the input must stay unchanged";
    }
}

TEST(Thresholding, DefaultSensitivityIsSix) {
    Thresholding thresholder;
    const cv::Mat input = (cv::Mat_<uchar>(1, 2) << 6, 7);
    const cv::Mat binary = thresholder.threshold(input);
    EXPECT_EQ(binary.at<uchar>(0, 0), 0);
    EXPECT_EQ(binary.at<uchar>(0, 1), 255);
}

// One bright pixel in a dark image shows the kernel's footprint.
cv::Mat singleDot() {
    // The dot has seven free pixels on every side, so even the 7 x 7 kernel used below is not cut
    // off by the image edge.
    cv::Mat image = cv::Mat::zeros(15, 15, CV_8UC1);
    image.at<uchar>(7, 7) = 200;
    return image;
}

TEST(MorphologyStages, KernelSizeAndShapeFollowTheTrackbarsAfterUpdate) {
    struct Case {
        int shape;
        int size;
        int footprint;  // pixels a single dot grows to
    };
    // The kernel is size + 1 pixels wide and high. A full rectangle of size 2 covers 3 * 3 = 9
    // pixels, and a cross covers one row and one column sharing the centre, 3 + 3 - 1 = 5.
    const Case cases[] = {
        {0, 0, 1},   // 1 x 1: the image passes unchanged
        {0, 1, 4},   // 2 x 2 rectangle
        {0, 2, 9},   // 3 x 3 rectangle
        {1, 2, 5},   // 3 x 3 cross
        {2, 1, 3},   // 2 x 2 ellipse: the default, three of the four pixels
        {2, 4, 17},  // 5 x 5 ellipse: rows of 1, 5, 5, 5 and 1 pixels
    };
    for (const Case& c : cases) {
        Dilation dilator;
        dilator.dilation_elem = c.shape;
        dilator.dilation_size = c.size;
        // Without this call the default kernel would stay in use and every case would count 3
        // pixels.
        dilator.update();
        EXPECT_EQ(cv::countNonZero(dilator.dilate(singleDot())), c.footprint)
            << "dilation shape " << c.shape << ", size " << c.size;
    }
}

TEST(MorphologyStages, SizeZeroLeavesTheImageUnchanged) {
    const cv::Mat input = noiseImage({40, 30});
    const cv::Mat before = input.clone();
    Dilation dilator;
    dilator.dilation_size = 0;
    dilator.update();
    Erosion eroder;
    eroder.erosion_size = 0;
    eroder.update();
    // With a 1 x 1 kernel each pixel is its own maximum and its own minimum, so both stages must
    // return the noise as it was.
    EXPECT_TRUE(identical(dilator.dilate(input), before));
    EXPECT_TRUE(identical(eroder.erode(input), before));
    EXPECT_TRUE(identical(input, before)) << "the stages must not change their input";
}

TEST(MorphologyStages, DefaultKernelsAreTwoByTwoAndOnlyUpdateRebuildsThem) {
    Dilation dilator;
    Erosion eroder;
    const cv::Mat defaultDilated = dilator.dilate(singleDot());
    EXPECT_EQ(cv::countNonZero(defaultDilated), 3) << "a 2 x 2 ellipse";

    // A trackbar move changes the members only; the kernel in use changes with update().
    dilator.dilation_size = 6;
    // The member already says 6, yet the result equals the earlier one because the kernel has not
    // been rebuilt.
    EXPECT_TRUE(identical(dilator.dilate(singleDot()), defaultDilated));
    dilator.update();
    EXPECT_GT(cv::countNonZero(dilator.dilate(singleDot())), 3);

    // Erosion with the 2 x 2 kernel removes a lone dot; a 1 x 1 kernel keeps it.
    EXPECT_EQ(cv::countNonZero(eroder.erode(singleDot())), 0);
    eroder.erosion_size = 0;
    eroder.update();
    EXPECT_EQ(cv::countNonZero(eroder.erode(singleDot())), 1);
}

TEST(MorphologyStages, UnknownShapeKeepsTheShapeInUse) {
    Dilation dilator;
    dilator.dilation_elem = 0;
    dilator.update();
    dilator.dilation_elem = 7;
    dilator.dilation_size = 2;
    dilator.update();
    // The shape number 7 is ignored but the new size still counts. The 9 pixels below prove both:
    // a 2 x 2 rectangle would give 4 and a 3 x 3 cross 5.
    EXPECT_EQ(dilator.dilation_type, 0);
    EXPECT_EQ(cv::countNonZero(dilator.dilate(singleDot())), 9) << "still a rectangle, now 3 x 3";
}

TEST(MorphologyStages, ErosionKeepsBrightImageEdges) {
    // The frame edge must not count as dark: a white frame stays white to its border.
    const cv::Mat white(20, 30, CV_8UC1, cv::Scalar(255));
    Erosion eroder;
    eroder.erosion_size = 4;
    eroder.update();
    // The 5 x 5 kernel reaches two pixels past the frame. If the outside counted as black, only 16
    // * 26 = 416 of the 600 pixels would stay white.
    EXPECT_EQ(cv::countNonZero(eroder.erode(white)), 20 * 30);
}

TEST(FilterStages, HeldResultsSurviveLaterCalls) {
    // The stages recycle their output buffers; a result the caller still holds must never be overwritten.
    Thresholding thresholder;
    Dilation dilator;
    Erosion eroder;
    struct Case {
        const char* stage;
        std::function<cv::Mat(const cv::Mat&)> run;
    };
    // The stages are captured by reference, so both calls in a case go to the same object and
    // could meet the same buffer.
    const Case cases[] = {
        {"threshold", [&](const cv::Mat& m) { return thresholder.threshold(m); }},
        {"dilate", [&](const cv::Mat& m) { return dilator.dilate(m); }},
        {"erode", [&](const cv::Mat& m) { return eroder.erode(m); }},
    };
    const cv::Mat first = noiseImage({64, 48});
    // An all-black second image makes reuse visible: a held result that shared its buffer would
    // turn black.
    const cv::Mat second = cv::Mat::zeros(48, 64, CV_8UC1);
    for (const Case& c : cases) {
        const cv::Mat held = c.run(first);
        // The copy has to be taken before the second call, as it is the record of what `held`
        // contained.
        const cv::Mat expected = held.clone();
        const cv::Mat later = c.run(second);
        EXPECT_NE(held.data, later.data) << c.stage;
        EXPECT_TRUE(identical(held, expected)) << c.stage;
        EXPECT_EQ(cv::countNonZero(later), 0) << c.stage;
    }
}

TEST(Masking, RectangleIsTheSearchRegionPaddedAndClampedToTheFrame) {
    struct Case {
        const char* what;
        int left, right, top, bot;
        int paddingX, paddingY;
        cv::Rect expected;
    };
    const int W = 1920, H = 1080;
    // Each side moves out by the padding and is then clamped. In the first case x runs from 700 -
    // 120 = 580 to 924 + 120 = 1044, which is 464 wide. An inverted region gives 1920 - 120 = 1800
    // and 0 + 120 = 120 in swapped order, so the open part is the frame less the padding. Near the
    // right edge 1900 + 120 is cut to 1920, leaving 1920 - 1680 = 240.
    const Case cases[] = {
        {"region inside the frame", 700, 924, 400, 500, 120, 50, {580, 350, 464, 200}},
        {"inverted region (none yet)", W, 0, H, 0, 120, 50, {120, 50, 1680, 980}},
        {"near the top-left corner", 30, 200, 20, 100, 120, 50, {0, 0, 320, 150}},
        {"reaching the right and bottom edges", 1800, 1900, 1000, 1070, 120, 50, {1680, 950, 240, 130}},
        {"whole frame", 0, W, 0, H, 120, 50, {0, 0, W, H}},
        {"zero width", 700, 700, 400, 500, 0, 50, {700, 350, 0, 200}},
    };
    for (const Case& c : cases) {
        Masking masker(cv::Mat::zeros(H, W, CV_8UC1));
        masker.maskPaddingX = c.paddingX;
        masker.maskPaddingY = c.paddingY;
        cv::Mat image(H, W, CV_8UC1, cv::Scalar(255));
        const cv::Mat masked = masker.mask(c.left, c.right, c.top, c.bot, image);
        EXPECT_EQ(masker.getRect(), c.expected) << c.what;
        // The same data pointer shows that no copy was made: the caller's image has been changed.
        EXPECT_EQ(masked.data, image.data) << c.what << ": masking works in place";
        EXPECT_EQ(cv::countNonZero(image), c.expected.area()) << c.what << ": only the rectangle stays open";
        // The zero-width case opens nothing, so there is no inside to count.
        if (!c.expected.empty()) {
            EXPECT_EQ(cv::countNonZero(image(c.expected)), c.expected.area()) << c.what;
        }
        EXPECT_EQ(cv::countNonZero(masker.zeroMask), c.expected.area()) << c.what;
    }
}

TEST(Masking, KeepsPixelValuesInsideTheRectangle) {
    const cv::Mat original = noiseImage({200, 100});
    cv::Mat image = original.clone();
    Masking masker(image);
    masker.maskPaddingX = 10;
    masker.maskPaddingY = 5;
    masker.mask(50, 90, 30, 60, image);
    // From x = 50 - 10 = 40 to 90 + 10 = 100, and from y = 30 - 5 = 25 to 60 + 5 = 65.
    const cv::Rect open(40, 25, 60, 40);
    ASSERT_EQ(masker.getRect(), open);
    EXPECT_TRUE(identical(image(open), original(open)));
    // With the open part blacked out in a copy, anything still bright would lie outside the
    // rectangle.
    cv::Mat outside = image.clone();
    outside(open).setTo(0);
    EXPECT_EQ(cv::countNonZero(outside), 0);
}

TEST(Masking, SmallFrameWithLargePaddingKeepsEverythingOpen) {
    // Paddings of the default size on a frame narrower than them must not leave the frame.
    Masking masker(cv::Mat::zeros(40, 100, CV_8UC1));
    cv::Mat image(40, 100, CV_8UC1, cv::Scalar(9));
    // The arguments are the inverted form of "no region yet". With paddings at least as large as
    // the frame, the swapped sides are clamped to opposite edges, so the whole frame stays open.
    masker.mask(100, 0, 40, 0, image);
    EXPECT_EQ(masker.getRect(), cv::Rect(0, 0, 100, 40));
    EXPECT_EQ(cv::countNonZero(image), 100 * 40);
}

}  // namespace
