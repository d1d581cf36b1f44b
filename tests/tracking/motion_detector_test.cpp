/*
 * Feeds the motion detector binary images of isolated dots, so that the contour count and the
 * bounding box are known beforehand. The tests cover the limits on both, the text line written per
 * frame and the marks drawn on the colour image. They also follow the state kept between frames: a
 * detection stores its box and search region and clears the count of misses, a miss leaves box and
 * region alone, and reset() clears the region but not the counters. The order of calls on one
 * detector therefore matters.
 */
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "test_clips.h"
#include "tracking/MotionDetector.h"

namespace {

// A binary image with `count` isolated single-pixel blobs: two at opposite corners of `box` (so the
// detector's extremes span exactly that box), the rest spread inside it two pixels apart.
cv::Mat dots(cv::Size frame, cv::Rect box, int count) {
    // br() lies one past the rectangle, at x + width and y + height, so the two corner dots are
    // exactly width and height apart. The frame must be large enough to hold that second point.
    cv::Mat image = cv::Mat::zeros(frame, CV_8UC1);
    std::vector<cv::Point> points = {box.tl(), box.br()};
    // Steps of two leave a black pixel between neighbours, so that dots never join into one
    // contour. The grid also keeps its distance from both corner dots.
    for (int y = box.y + 2; y < box.y + box.height - 1; y += 2) {
        for (int x = box.x + 2; x < box.x + box.width - 1; x += 2) points.emplace_back(x, y);
    }
    // Degenerate boxes (one row or one column) place the extra dots along the line itself.
    for (int x = box.x + 2; box.height == 0 && x < box.br().x - 1; x += 2) points.emplace_back(x, box.y);
    // A box without width or height gets nothing from the grid loops above, since their limit lies
    // below their start.
    for (int y = box.y + 2; box.width == 0 && y < box.br().y - 1; y += 2) points.emplace_back(box.x, y);
    EXPECT_GE(static_cast<int>(points.size()), count) << "box too small for " << count << " dots";
    // The corners come first in the list, so any count from 2 up spans the full box; a count of 0
    // leaves the image black.
    for (int i = 0; i < count && i < static_cast<int>(points.size()); ++i) image.at<uchar>(points[i]) = 255;
    return image;
}

struct Detection {
    std::string line;
    bool detected;
};

// Runs one frame and tells a detection by whether the detector's counter grew. `cnt` is the number
// that starts the output line. The detector draws on its result image, so each call gets a fresh
// one.
Detection detectOnce(MotionDetector& detector, const cv::Mat& binary, int cnt = 2) {
    cv::Mat result(binary.size(), CV_8UC3, cv::Scalar::all(0));
    std::ostringstream output;
    const int before = detector.getDetectCnt();
    detector.searchForMovement(binary, result, &output, cnt);
    return {output.str(), detector.getDetectCnt() > before};
}

TEST(MotionDetector, ContourCountLimitsAreExclusive) {
    struct Case {
        int minMovement, maxMovement;
        int contours;
        bool detected;
    };
    // The count must be above the minimum and below the maximum: 16 and 99 pass, 15 and 100 do
    // not. Equal limits let nothing through, and 35 fails with 40 and 30 because it is not above
    // 40.
    const Case cases[] = {
        {15, 100, 0, false},   {15, 100, 15, false}, {15, 100, 16, true}, {15, 100, 99, true},
        {15, 100, 100, false}, {30, 30, 30, false},  {40, 30, 35, false},
    };
    const cv::Size frame(200, 200);
    const cv::Rect box(20, 20, 60, 60);  // 9% of the frame, inside the default 5%..15%
    for (const Case& c : cases) {
        MotionDetector detector(frame.width, frame.height);
        detector.min_movement = c.minMovement;
        detector.max_movement = c.maxMovement;
        EXPECT_EQ(detectOnce(detector, dots(frame, box, c.contours)).detected, c.detected)
            << c.contours << " contours, limits " << c.minMovement << " and " << c.maxMovement;
    }
}

// The frame has 2073600 pixels, so 5% is 103680 = 480 * 216 and 15% is 311040 = 576 * 540. One
// pixel more in width at the lower limit, 481 * 216 = 103896, is a detection; one less at the
// upper limit, 575 * 540 = 310500, still is.
TEST(MotionDetector, BoxAreaLimitsAreExclusivePercentagesOfTheFrame) {
    struct Case {
        int minArea, maxArea;
        cv::Size box;
        bool detected;
    };
    // 1920 x 1080 with the defaults: the box area must lie strictly between 103680 and 311040.
    const Case cases[] = {
        {5, 15, {480, 216}, false},                                                            // exactly 5%
        {5, 15, {481, 216}, true},   {5, 15, {575, 540}, true},   {5, 15, {576, 540}, false},  // exactly 15%
        {5, 15, {1000, 400}, false}, {20, 10, {600, 400}, false},  // min at or above max: never
        {0, 100, {300, 4}, true},                                  // a flat box counts once it has any area
    };
    const cv::Size frame(1920, 1080);
    for (const Case& c : cases) {
        MotionDetector detector(frame.width, frame.height);
        detector.minArea = c.minArea;
        detector.maxArea = c.maxArea;
        // Twenty dots satisfy the contour limits, as the detected cases show, which leaves the
        // area to decide.
        EXPECT_EQ(detectOnce(detector, dots(frame, cv::Rect({100, 100}, c.box), 20)).detected, c.detected)
            << "box " << c.box << ", limits " << c.minArea << "% and " << c.maxArea << "%";
    }
}

TEST(MotionDetector, BoxInOneRowOrColumnIsNeverADetection) {
    const cv::Size frame(200, 200);
    for (const cv::Rect line : {cv::Rect(10, 50, 150, 0), cv::Rect(50, 10, 0, 150)}) {
        MotionDetector detector(frame.width, frame.height);
        // Even a minimum of 0 rejects a line, because its area of 0 is not above the limit.
        detector.minArea = 0;
        EXPECT_FALSE(detectOnce(detector, dots(frame, line, 30)).detected) << line;
    }
}

TEST(MotionDetector, WritesOneFlushedLinePerFrameInBothForms) {
    const std::string path = test_clips::freshDirectory("lines") + "/tracking_output.txt";
    std::ofstream output(path);
    const cv::Size frame(1920, 1080);
    MotionDetector detector(frame.width, frame.height);
    // The boxes here cover 22400 and 22523 pixels, just above 1% of the frame (20736) and far
    // below the default 5%.
    detector.minArea = 1;
    cv::Mat result(frame, CV_8UC3, cv::Scalar::all(0));

    // A box from (700, 400) measuring 224 x 100: x = 700 + 224 / 2, y = 400 + 100 / 3.
    detector.searchForMovement(dots(frame, cv::Rect(700, 400, 224, 100), 20), result, &output, 57);
    EXPECT_EQ(test_clips::readLines(path), std::vector<std::string>{"57 812 433"}) << "flushed at once";
    detector.searchForMovement(cv::Mat::zeros(frame, CV_8UC1), result, &output, 58);
    // Odd sizes truncate: 701 + 223 / 2 = 812, 401 + 101 / 3 = 434.
    detector.searchForMovement(dots(frame, cv::Rect(701, 401, 223, 101), 20), result, &output, 59);
    EXPECT_EQ(test_clips::readLines(path), (std::vector<std::string>{"57 812 433", "58 - -", "59 812 434"}));

    // Reading the raw bytes also checks the line endings and the newline after the last line.
    std::ifstream raw(path, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(bytes, "57 812 433\n58 - -\n59 812 434\n");
    EXPECT_EQ(detector.getDetectCnt(), 2);
    // Frame 58 was a miss, but the detection on frame 59 set the count back to zero.
    EXPECT_EQ(detector.getNoDetectCnt(), 0);
}

TEST(MotionDetector, MarksTheDetectionAndKeepsMarkingItOnLaterFrames) {
    const cv::Size frame(200, 200);
    const cv::Rect box(40, 60, 60, 60);
    MotionDetector detector(frame.width, frame.height);
    std::ostringstream output;
    // OpenCV stores colours as blue, green, red.
    const cv::Vec3b red(0, 0, 255), green(0, 255, 0);

    cv::Mat first(frame, CV_8UC3, cv::Scalar::all(0));
    detector.searchForMovement(dots(frame, box, 30), first, &output, 2);
    // The mark lies at 40 + 60 / 2 = 70 and 60 + 60 / 3 = 80, the point written to the output
    // line.
    const cv::Point mark(box.x + box.width / 2, box.y + box.height / 3);
    EXPECT_EQ(first.at<cv::Vec3b>(mark), green);
    // With two numbers at() takes the row first, so this is y = 90, x = 40, halfway down the left
    // side.
    EXPECT_EQ(first.at<cv::Vec3b>(box.y + box.height / 2, box.x), red) << "left side of the box";

    // Both the canvas and the binary image are black, so any mark found now comes from the
    // remembered detection. The text line still reports a miss.
    cv::Mat later(frame, CV_8UC3, cv::Scalar::all(0));
    detector.searchForMovement(cv::Mat::zeros(frame, CV_8UC1), later, &output, 3);
    EXPECT_EQ(later.at<cv::Vec3b>(mark), green);
    EXPECT_EQ(later.at<cv::Vec3b>(box.y + box.height / 2, box.x), red);
    EXPECT_EQ(output.str(), "2 70 80\n3 - -\n");
}

TEST(MotionDetector, BeforeAnyDetectionMarksTheCornerAndKeepsNoRegion) {
    MotionDetector detector(320, 240);
    cv::Mat result(240, 320, CV_8UC3, cv::Scalar::all(0));
    std::ostringstream output;
    detector.searchForMovement(cv::Mat::zeros(240, 320, CV_8UC1), result, &output, 2);
    EXPECT_EQ(output.str(), "2 - -\n");
    EXPECT_EQ(result.at<cv::Vec3b>(0, 0), cv::Vec3b(0, 255, 0)) << "green dot at (0, 0)";
    // countNonZero() needs one channel, so reshape(1) lays the three colour values side by side.
    // The rectangle stays clear of the dot in the corner.
    EXPECT_EQ(cv::countNonZero(result.reshape(1)(cv::Rect(30, 30, 200, 150))), 0);
    EXPECT_EQ(detector.oldRect, cv::Rect(0, 0, 0, 0));
    EXPECT_EQ(detector.getNoDetectCnt(), 1);
    // Left at the frame's width and right at 0, likewise top and bottom, is the inverted form that
    // stands for no region.
    EXPECT_EQ(std::vector<int>(
                  {detector.getSafeL(), detector.getSafeR(), detector.getSafeT(), detector.getSafeB()}),
              std::vector<int>({320, 0, 240, 0}));
}

TEST(MotionDetector, ThresholdImageIsLeftIntact) {
    const cv::Mat binary = dots({200, 200}, {20, 20, 60, 60}, 30);
    // A deep copy is needed, since a plain assignment would share the pixels and hide a change.
    const cv::Mat before = binary.clone();
    MotionDetector detector(200, 200);
    detectOnce(detector, binary);
    EXPECT_EQ(cv::countNonZero(binary != before), 0);
}

TEST(MotionDetector, SearchRegionFollowsDetectionsUntilReset) {
    const cv::Size frame(200, 200);
    MotionDetector detector(frame.width, frame.height);
    // Reads the four sides anew at every call, so it can be compared before and after each step.
    auto region = [&] {
        return std::vector<int>{detector.getSafeL(), detector.getSafeR(), detector.getSafeT(),
                                detector.getSafeB()};
    };
    const std::vector<int> none = {200, 0, 200, 0};
    EXPECT_EQ(region(), none);

    // The box covers 60 * 50 = 3000 of 40000 pixels, 7.5%, and so becomes the region from 20 to 80
    // and from 30 to 80.
    ASSERT_TRUE(detectOnce(detector, dots(frame, {20, 30, 60, 50}, 30)).detected);
    EXPECT_EQ(region(), (std::vector<int>{20, 80, 30, 80}));

    // Enough contours but a box too large: the extremes move, the region and the old box stay.
    EXPECT_FALSE(detectOnce(detector, dots(frame, {0, 0, 199, 199}, 30)).detected);
    // The box of 199 * 199 pixels covers 99% of the frame and is rejected, yet rightMost has
    // moved: the extremes are updated even when the area test fails.
    EXPECT_EQ(detector.rightMost, 199) << "a dot on the last column counts";
    EXPECT_EQ(region(), (std::vector<int>{20, 80, 30, 80}));
    EXPECT_EQ(detector.oldRect, cv::Rect(20, 30, 60, 50));
    EXPECT_FALSE(detectOnce(detector, cv::Mat::zeros(frame, CV_8UC1)).detected);
    // Two misses in a row: the oversized box and the black frame.
    EXPECT_EQ(detector.getNoDetectCnt(), 2);

    detector.reset();
    EXPECT_EQ(region(), none);
    EXPECT_EQ(detector.getNoDetectCnt(), 2) << "reset keeps the counters";
    EXPECT_EQ(detector.getDetectCnt(), 1);

    // After a reset the region comes from the new box alone, 100 to 170 and 100 to 160, with
    // nothing left of the earlier one.
    ASSERT_TRUE(detectOnce(detector, dots(frame, {100, 100, 70, 60}, 30)).detected);
    EXPECT_EQ(region(), (std::vector<int>{100, 170, 100, 160}));
    EXPECT_EQ(detector.getNoDetectCnt(), 0);
}

}  // namespace
