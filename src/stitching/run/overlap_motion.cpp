#include "stitching/run/overlap_motion.h"

#include <algorithm>
#include <memory>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include "stitching/run/camera_reader.h"
#include "stitching/run/camera_step.h"

namespace {

constexpr int kFeatures = 1500;
// Nearest against second-nearest descriptor distance: above this a match is too ambiguous to keep.
constexpr float kMatchRatio = 0.8f;
// Fewer inliers than this do not place a neighbour: a homography has eight unknowns, and a handful of
// chance matches can agree on a wrong one.
constexpr int kMinInliers = 15;
constexpr double kRansacPixels = 3;
// Cells about a thirtieth of the frame wide: a person crossing the overlap fills a few at a time, and a
// rough homography's error stays within one.
constexpr int kCellsAcross = 30;
constexpr int kMinCell = 8;
// A cell counts when nearly all of it lies in both views; the overlap's edge is left out.
constexpr double kCellInside = 0.95;
constexpr int kOverlapEdge = 3;
// Added to each cell's spread of change steps (changeSteps), in grey levels.
constexpr double kSpreadFloor = 0.5;

std::vector<cv::Point2f> pointsOf(const std::vector<cv::KeyPoint>& keypoints,
                                  const std::vector<cv::DMatch>& matches, bool query) {
    std::vector<cv::Point2f> points;
    for (const cv::DMatch& match : matches)
        points.push_back(keypoints[query ? match.queryIdx : match.trainIdx].pt);
    return points;
}

std::vector<cv::Rect> overlapCells(const cv::Mat& overlap) {
    const int side = std::max(kMinCell, cvRound(static_cast<double>(overlap.cols) / kCellsAcross));
    std::vector<cv::Rect> cells;
    const cv::Rect area = cv::boundingRect(overlap);
    for (int y = area.y; y + side <= area.br().y; y += side)
        for (int x = area.x; x + side <= area.br().x; x += side) {
            const cv::Rect cell(x, y, side, side);
            if (cv::countNonZero(overlap(cell)) >= kCellInside * cell.area()) cells.push_back(cell);
        }
    return cells;
}

// The change from each frame to the next in each cell, the frames first carried into a's pixels by
// `toA` when it is given.
cv::Mat cellChanges(const std::vector<cv::Mat>& frames, const std::vector<cv::Rect>& cells, cv::Size aSize,
                    const cv::Mat& toA) {
    const int steps = static_cast<int>(frames.size()) - 1;
    cv::Mat changes(std::max(steps, 0), static_cast<int>(cells.size()), CV_64F);
    cv::Mat previous, current, difference;
    for (int t = 0; t <= steps; ++t) {
        cv::GaussianBlur(frames[t], current, cv::Size(3, 3), 0);
        if (!toA.empty()) {
            cv::Mat carried;
            cv::warpPerspective(current, carried, toA, aSize, cv::INTER_LINEAR);
            current = carried;
        }
        if (t > 0) {
            cv::absdiff(current, previous, difference);
            for (size_t c = 0; c < cells.size(); ++c)
                changes.at<double>(t - 1, static_cast<int>(c)) = cv::mean(difference(cells[c]))[0];
        }
        std::swap(previous, current);
    }
    return changes;
}

double largestRise(const cv::Mat& changes) {
    double largest = 0;
    std::vector<double> cell;
    for (int c = 0; c < changes.cols; ++c) {
        changes.col(c).copyTo(cell);
        if (cell.empty()) continue;
        std::vector<double> sorted = cell;
        std::nth_element(sorted.begin(), sorted.begin() + sorted.size() / 2, sorted.end());
        const double usual = sorted[sorted.size() / 2];
        largest = std::max(largest, *std::max_element(cell.begin(), cell.end()) - usual);
    }
    return largest;
}

}  // namespace

double OverlapChange::movementSeen() const { return std::min(largestRise(inA), largestRise(inB)); }

MotionClip readMotionClip(const std::string& path, int frames, int width) {
    MotionClip clip;
    // FFmpeg's libraries only, as the run reads its inputs: OpenCV would try its other readers for a file
    // FFmpeg cannot open, some of which (gphoto2's) crash when started on several threads at once.
    std::string error;
    const std::unique_ptr<CameraReader> reader = CameraReader::open(path, error);
    if (!reader) {
        clip.problem = "cannot be opened";
        return clip;
    }
    // Without a rate to place frames by, they come in the order they are decoded.
    const double fps = reader->framesPerSecond();
    CameraStep step(fps);
    cv::Mat frame, grey;
    CameraFrame read;
    while (static_cast<int>(clip.frames.size()) < frames &&
           reader->read(frame, read) == CameraReader::Result::Frame) {
        const CameraStep::Placement placement =
            fps > 0 ? step.place(read, static_cast<int>(clip.frames.size())) : CameraStep::Placement();
        using Kind = CameraStep::Placement::Kind;
        if (placement.kind == Kind::Drop) continue;
        if (placement.kind != Kind::Use) break;
        cv::cvtColor(frame, grey, cv::COLOR_BGR2GRAY);
        cv::Mat small = grey.clone();
        if (grey.cols > width) {
            const double scale = static_cast<double>(width) / grey.cols;
            cv::resize(grey, small, cv::Size(), scale, scale, cv::INTER_AREA);
        }
        for (int copy = 0; copy < placement.copies && static_cast<int>(clip.frames.size()) < frames; ++copy)
            clip.frames.push_back(small);
    }
    if (clip.frames.size() < 2) clip.problem = "gives fewer than two frames";
    return clip;
}

cv::Mat roughOverlap(const cv::Mat& a, const cv::Mat& b) {
    cv::Ptr<cv::ORB> orb = cv::ORB::create(kFeatures);
    std::vector<cv::KeyPoint> keypointsA, keypointsB;
    cv::Mat descriptorsA, descriptorsB;
    orb->detectAndCompute(a, cv::noArray(), keypointsA, descriptorsA);
    orb->detectAndCompute(b, cv::noArray(), keypointsB, descriptorsB);
    if (keypointsA.size() < kMinInliers || keypointsB.size() < kMinInliers) return {};

    std::vector<std::vector<cv::DMatch>> candidates;
    cv::BFMatcher(cv::NORM_HAMMING).knnMatch(descriptorsB, descriptorsA, candidates, 2);
    std::vector<cv::DMatch> matches;
    for (const std::vector<cv::DMatch>& pair : candidates)
        if (pair.size() == 2 && pair[0].distance < kMatchRatio * pair[1].distance) matches.push_back(pair[0]);
    if (matches.size() < kMinInliers) return {};

    std::vector<unsigned char> inliers;
    cv::Mat bToA =
        cv::findHomography(pointsOf(keypointsB, matches, true), pointsOf(keypointsA, matches, false),
                           cv::RANSAC, kRansacPixels, inliers);
    if (bToA.empty() || cv::countNonZero(inliers) < kMinInliers) return {};
    return bToA;
}

OverlapChange overlapChange(const MotionClip& a, const MotionClip& b, const cv::Mat& bToA) {
    OverlapChange change;
    if (a.frames.size() < 2 || b.frames.size() < 2 || bToA.empty()) return change;
    const cv::Size aSize = a.frames.front().size();
    cv::Mat overlap;
    cv::warpPerspective(cv::Mat(b.frames.front().size(), CV_8U, cv::Scalar(255)), overlap, bToA, aSize,
                        cv::INTER_NEAREST);
    cv::erode(overlap, overlap, cv::Mat(), cv::Point(-1, -1), kOverlapEdge);
    const std::vector<cv::Rect> cells = overlapCells(overlap);
    if (cells.empty()) return change;
    change.inA = cellChanges(a.frames, cells, aSize, cv::Mat());
    change.inB = cellChanges(b.frames, cells, aSize, bToA);
    return change;
}

cv::Mat changeSteps(const cv::Mat& changes) {
    if (changes.rows < 2) return cv::Mat(0, changes.cols, CV_64F);
    cv::Mat steps = changes.rowRange(1, changes.rows) - changes.rowRange(0, changes.rows - 1);
    for (int c = 0; c < steps.cols; ++c) {
        cv::Scalar mean, spread;
        cv::meanStdDev(steps.col(c), mean, spread);
        steps.col(c) /= spread[0] + kSpreadFloor;
    }
    return steps;
}
