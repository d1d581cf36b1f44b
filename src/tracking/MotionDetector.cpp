/*
 * Decides for each thresholded frame whether it shows movement, and marks and logs the position.
 * searchForMovement drives a pass: it collects the outer contours, takes one box around them all,
 * and accepts it when both the contour count and the box's share of the frame lie within limits
 * set by trackbars. An accepted box becomes the safe region, read through the getSafe methods, and
 * the box redrawn while nothing is found. reset clears the safe region alone.
 */
#include "tracking/MotionDetector.h"

#include <cstdio>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/tracker_line.h"
#include "tracking/window_system.h"

namespace {
// The limits are exclusive, so the defaults accept 16 to 99 contours.
constexpr int kDefaultMinMovement = 15;
constexpr int kMaxMinMovement = 75;
constexpr int kDefaultMaxMovement = 100;
constexpr int kMaxMaxMovement = 500;
constexpr int kDefaultMinAreaPercent = 5;
constexpr int kDefaultMaxAreaPercent = 15;
constexpr int kMaxAreaPercent = 100;
constexpr double kPercent = 100.0;

const cv::Point kWindowPosition(960, 540);
const cv::Scalar kBoxColour(0, 0, 255);       // red, BGR
const cv::Scalar kPositionColour(0, 255, 0);  // green
constexpr int kBoxThickness = 2;
constexpr int kPositionRadius = 3;
constexpr int kFilled = -1;
constexpr int kLineType = 8;
}  // namespace

// The safe region starts inside out, with left at the width and right at 0, which stands for no
// region yet.
MotionDetector::MotionDetector(int width, int height)
    : h(height),
      w(width),
      detect_count(0),
      nodetect_count(0),
      safeTopMost(height),
      safeLeftMost(width),
      safeBotMost(0),
      safeRightMost(0),
      min_movement(kDefaultMinMovement),
      max_min_movement(kMaxMinMovement),
      max_movement(kDefaultMaxMovement),
      max_max_movement(kMaxMaxMovement),
      minArea(kDefaultMinAreaPercent),
      maxArea(kDefaultMaxAreaPercent),
      max_minArea(kMaxAreaPercent),
      max_maxArea(kMaxAreaPercent),
      topMost(height),
      botMost(0),
      rightMost(0),
      leftMost(width),
      xpos(0),
      ypos(0),
      oldRect(0, 0, 0, 0) {}

MotionDetector::~MotionDetector() = default;

// output must point to a stream, because each pass writes a line to it, with a position or with
// none. Marks are drawn into result in place.
void MotionDetector::searchForMovement(const cv::Mat& thresholdImage, cv::Mat& result, std::ostream* output,
                                       int cnt) {
    const double frameArea = static_cast<double>(thresholdImage.rows) * thresholdImage.cols;
    findOuterContours(thresholdImage);

    const int count = static_cast<int>(contours.size());
    // With a count outside the limits the extremes keep their earlier values; isDetection repeats
    // the count test, so such a box is not accepted.
    if (min_movement < count && count < max_movement) findExtremes(thresholdImage.size());

    // Width and height are the differences of the extremes (not plus one): a box one pixel wide has area 0.
    const cv::Rect box(cv::Point(leftMost, topMost), cv::Point(rightMost, botMost));
    lastContours = count;
    lastBoxPercent = frameArea > 0 ? box.area() / frameArea * kPercent : 0;
    lastDetected = isDetection(count, box, frameArea);
    if (lastDetected) {
        // nodetect_count counts the misses since the last detection, whereas detect_count is a
        // running total.
        nodetect_count = 0;
        safeTopMost = topMost;
        safeLeftMost = leftMost;
        safeBotMost = botMost;
        safeRightMost = rightMost;
        oldRect = box;
        markPosition(box, result);
        writeTrackerLine(*output, cnt, cv::Point(xpos, ypos));
        ++detect_count;
    } else {
        // The last detection stays marked; before the first one that is a dot at the top-left corner.
        markPosition(oldRect, result);
        writeTrackerLine(*output, cnt, std::nullopt);
        ++nodetect_count;
    }
}

// contours is cleared first, so an entirely black frame gives a count of 0 and not the previous
// frame's.
void MotionDetector::findOuterContours(const cv::Mat& thresholdImage) {
    contours.clear();
    // Only the part of the frame that holds white pixels is searched: everything around it is black and
    // the contour search pads its input with black anyway, so the contours are the same as over the whole
    // frame, at a fraction of the cost on a mostly black frame. The scratch copy keeps the caller's image
    // out of the search's reach.
    const cv::Rect occupied = cv::boundingRect(thresholdImage);
    if (occupied.empty()) return;
    thresholdImage(occupied).copyTo(contourScratch);
    // The last argument shifts the points back to frame coordinates: with the occupied part at
    // (200, 100), a point found at (5, 7) is stored as (205, 107).
    cv::findContours(contourScratch, contours, hierarchy, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE,
                     occupied.tl());
}

// Starts from the inside-out extremes so that the first point sets them. One box spans all
// contours, so two distant blobs give a box that also covers the gap between them.
void MotionDetector::findExtremes(cv::Size frame) {
    topMost = frame.height;
    leftMost = frame.width;
    botMost = 0;
    rightMost = 0;
    for (const auto& contour : contours) {
        for (const cv::Point& point : contour) {
            if (point.x < leftMost) leftMost = point.x;
            if (point.x > rightMost) rightMost = point.x;
            if (point.y < topMost) topMost = point.y;
            if (point.y > botMost) botMost = point.y;
        }
    }
}

// The counts and the verdict come from the last search, but the limits are read at the time of the
// call.
MotionDetector::PassReport MotionDetector::lastPass() const {
    PassReport report;
    report.contours = lastContours;
    report.boxPercent = lastBoxPercent;
    report.detected = lastDetected;
    report.minMovement = min_movement;
    report.maxMovement = max_movement;
    report.minArea = minArea;
    report.maxArea = maxArea;
    return report;
}

std::vector<std::string> MotionDetector::describePass(const PassReport& report) {
    char box[128];
    std::snprintf(box, sizeof box, "box %.1f%% of the frame (detects at %d%% < area < %d%%)",
                  report.boxPercent, report.minArea, report.maxArea);
    return {"contours " + std::to_string(report.contours) + " (detects at " +
                std::to_string(report.minMovement) + " < n < " + std::to_string(report.maxMovement) + ")",
            box, report.detected ? "movement found" : "no movement"};
}

// Both area limits are percentages and exclusive. On a 640x480 frame the defaults accept areas
// between 15360 and 46080, so a 200x120 box (24000) passes. Even with minArea at 0, a box without
// area is rejected.
bool MotionDetector::isDetection(int count, const cv::Rect& box, double frameArea) const {
    const double area = box.area();
    return min_movement < count && count < max_movement && area > minArea / kPercent * frameArea &&
           area < maxArea / kPercent * frameArea;
}

// The tracked point is centred across the box but a third of the way down: a 200x120 box at (100,
// 80) gives (200, 120). It also sets xpos and ypos, so it has to run before the tracker line is
// written.
void MotionDetector::markPosition(const cv::Rect& box, cv::Mat& result) {
    xpos = box.x + box.width / 2;
    ypos = box.y + box.height / 3;
    cv::rectangle(result, box, kBoxColour, kBoxThickness, kLineType, 0);
    cv::circle(result, cv::Point(xpos, ypos), kPositionRadius, kPositionColour, kFilled, kLineType, 0);
}

// Returns the safe region to its inside-out start. The counters and oldRect are kept, so the last
// detection goes on being marked.
void MotionDetector::reset() {
    safeTopMost = h;
    safeLeftMost = w;
    safeBotMost = 0;
    safeRightMost = 0;
}

int MotionDetector::getSafeL() { return safeLeftMost; }
int MotionDetector::getSafeR() { return safeRightMost; }
int MotionDetector::getSafeT() { return safeTopMost; }
int MotionDetector::getSafeB() { return safeBotMost; }
int MotionDetector::getDetectCnt() { return detect_count; }
int MotionDetector::getNoDetectCnt() { return nodetect_count; }

// The bound fields are read afresh in each pass, so no update step is needed here.
void MotionDetector::setupUi() {
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kWindowPosition.x, kWindowPosition.y);
    window_system::bindTrackbar("Minimum Movement #", kWindowName, min_movement, max_min_movement);
    window_system::bindTrackbar("Maximum Movement #", kWindowName, max_movement, max_max_movement);
    window_system::bindTrackbar("Minimum Movement Area", kWindowName, minArea, max_minArea);
    window_system::bindTrackbar("Maximum Movement Area", kWindowName, maxArea, max_maxArea);
}
