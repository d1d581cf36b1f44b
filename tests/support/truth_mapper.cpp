/*
 * Finds where a point or box of the scene panorama lies in a stitched picture. The constructor
 * matches SIFT features between the two and keeps the matched positions in from_ and to_, index by
 * index. Each query then uses an affine fit to the matches near it, made on first use and kept in
 * fits_ for its grid cell. Queries return false, leaving mapped untouched, when there are too few
 * matches or no fit was found.
 */
#include "truth_mapper.h"

#include <algorithm>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>

namespace {

// Points are carried by an affine fit to this many matched features nearest to them.
constexpr std::size_t kNearestMatches = 40;
constexpr int kFeatures = 6000;
constexpr float kRatio = 0.7f;  // Lowe's ratio test
constexpr double kRansacPixels = 3.0;
// The fit at a cell's centre serves every point in it.
constexpr double kCellPixels = 16;

}  // namespace

TruthMapper::TruthMapper(const cv::Mat& scenePanorama, const cv::Mat& stitched) {
    const cv::Ptr<cv::SIFT> sift = cv::SIFT::create(kFeatures);
    std::vector<cv::KeyPoint> fromPoints, toPoints;
    cv::Mat fromDescriptors, toDescriptors;
    sift->detectAndCompute(scenePanorama, cv::noArray(), fromPoints, fromDescriptors);
    sift->detectAndCompute(stitched, cv::noArray(), toPoints, toDescriptors);
    cv::BFMatcher matcher(cv::NORM_L2);
    std::vector<std::vector<cv::DMatch>> pairs;
    if (!fromDescriptors.empty() && !toDescriptors.empty())
        matcher.knnMatch(fromDescriptors, toDescriptors, pairs, 2);
    for (const auto& pair : pairs) {
        // A match counts only when clearly better than the runner-up: distances 60 and 100 pass
        // (60 < 70), 80 and 100 do not. Without a second neighbour there is nothing to compare, so
        // the match is dropped.
        if (pair.size() == 2 && pair[0].distance < kRatio * pair[1].distance) {
            from_.push_back(fromPoints[pair[0].queryIdx].pt);
            to_.push_back(toPoints[pair[0].trainIdx].pt);
        }
    }
}

// Needs at least kNearestMatches matches, or the partial sort would run past the end; map() and
// mapBox() check this first. Equal distances are ordered by index, so the choice is repeatable.
cv::Mat TruthMapper::fitNear(cv::Point2d point) const {
    std::vector<std::pair<double, std::size_t>> byDistance;
    for (std::size_t i = 0; i < from_.size(); ++i)
        byDistance.emplace_back(cv::norm(cv::Point2d(from_[i]) - point), i);
    std::partial_sort(byDistance.begin(), byDistance.begin() + kNearestMatches, byDistance.end());
    std::vector<cv::Point2f> from, to;
    for (std::size_t i = 0; i < kNearestMatches; ++i) {
        from.push_back(from_[byDistance[i].second]);
        to.push_back(to_[byDistance[i].second]);
    }
    // RANSAC keeps matches more than 3 pixels off the model from pulling the fit. The matrix is
    // empty when no model is found.
    return cv::estimateAffine2D(from, to, cv::noArray(), cv::RANSAC, kRansacPixels);
}

const cv::Mat& TruthMapper::fitAt(cv::Point2d point) const {
    // Rounding down keeps cells equally wide across zero: x = -5 falls in cell -1, not 0. Point
    // (100, 37) falls in cell (6, 2), whose fit is made at its centre (104, 40).
    const std::pair<int, int> cell(cvFloor(point.x / kCellPixels), cvFloor(point.y / kCellPixels));
    auto fit = fits_.find(cell);
    if (fit == fits_.end()) {
        const cv::Point2d centre((cell.first + 0.5) * kCellPixels, (cell.second + 0.5) * kCellPixels);
        // An empty fit is stored too, so a cell that failed is not tried again.
        fit = fits_.emplace(cell, fitNear(centre)).first;
    }
    return fit->second;
}

namespace {

// Reads doubles, the element type estimateAffine2D returns, and expects a fit that is not empty.
cv::Point2d applied(const cv::Mat& affine, cv::Point2d point) {
    return cv::Point2d(
        affine.at<double>(0, 0) * point.x + affine.at<double>(0, 1) * point.y + affine.at<double>(0, 2),
        affine.at<double>(1, 0) * point.x + affine.at<double>(1, 1) * point.y + affine.at<double>(1, 2));
}

}  // namespace

bool TruthMapper::map(cv::Point2d point, cv::Point2d& mapped) const {
    if (from_.size() < kNearestMatches) return false;
    const cv::Mat& affine = fitAt(point);
    if (affine.empty()) return false;
    mapped = applied(affine, point);
    return true;
}

bool TruthMapper::mapBox(const cv::Rect2d& box, cv::Rect2d& mapped) const {
    if (from_.size() < kNearestMatches) return false;
    // One fit, taken at the box's centre, carries all four corners, so the box is not distorted by
    // differing fits.
    const cv::Mat& affine = fitAt((box.tl() + box.br()) / 2);
    if (affine.empty()) return false;
    // All four corners are needed because the fit may rotate, making any of them the outermost.
    // The result is the upright box around them: a 10 x 10 box turned by 45 degrees becomes about
    // 14.1 wide.
    const cv::Point2d corners[4] = {applied(affine, box.tl()), applied(affine, {box.br().x, box.y}),
                                    applied(affine, box.br()), applied(affine, {box.x, box.br().y})};
    double left = corners[0].x, right = left, top = corners[0].y, bottom = top;
    for (const cv::Point2d& corner : corners) {
        left = std::min(left, corner.x);
        right = std::max(right, corner.x);
        top = std::min(top, corner.y);
        bottom = std::max(bottom, corner.y);
    }
    mapped = cv::Rect2d(left, top, right - left, bottom - top);
    return true;
}
