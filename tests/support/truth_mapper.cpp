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
        if (pair.size() == 2 && pair[0].distance < kRatio * pair[1].distance) {
            from_.push_back(fromPoints[pair[0].queryIdx].pt);
            to_.push_back(toPoints[pair[0].trainIdx].pt);
        }
    }
}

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
    return cv::estimateAffine2D(from, to, cv::noArray(), cv::RANSAC, kRansacPixels);
}

bool TruthMapper::map(cv::Point2d point, cv::Point2d& mapped) const {
    if (from_.size() < kNearestMatches) return false;
    const std::pair<int, int> cell(cvFloor(point.x / kCellPixels), cvFloor(point.y / kCellPixels));
    auto fit = fits_.find(cell);
    if (fit == fits_.end()) {
        const cv::Point2d centre((cell.first + 0.5) * kCellPixels, (cell.second + 0.5) * kCellPixels);
        fit = fits_.emplace(cell, fitNear(centre)).first;
    }
    const cv::Mat& affine = fit->second;
    if (affine.empty()) return false;
    mapped = cv::Point2d(
        affine.at<double>(0, 0) * point.x + affine.at<double>(0, 1) * point.y + affine.at<double>(0, 2),
        affine.at<double>(1, 0) * point.x + affine.at<double>(1, 1) * point.y + affine.at<double>(1, 2));
    return true;
}
