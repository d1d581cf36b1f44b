#pragma once

#include <map>
#include <opencv2/core.hpp>
#include <utility>
#include <vector>

// Carries points of a sample scene's own panorama into the panorama the stitcher made of its cameras,
// whose projection differs: SIFT features matched between one frame of each, and at each point an affine
// fit (with RANSAC) to the matched features nearest to it. The fit is made once per cell of a fine grid
// and used for every point in the cell, so that mapping the boxes of a whole clip stays cheap.
class TruthMapper {
  public:
    TruthMapper(const cv::Mat& scenePanorama, const cv::Mat& stitched);

    std::size_t matches() const { return from_.size(); }
    // False when too few features matched to tell, or no fit was found near the point.
    bool map(cv::Point2d point, cv::Point2d& mapped) const;
    // A box carried whole by the one fit at its centre (the bounds of its carried corners), so that its
    // corners never fall into cells of different fits.
    bool mapBox(const cv::Rect2d& box, cv::Rect2d& mapped) const;

  private:
    cv::Mat fitNear(cv::Point2d point) const;
    const cv::Mat& fitAt(cv::Point2d point) const;

    std::vector<cv::Point2f> from_, to_;
    mutable std::map<std::pair<int, int>, cv::Mat> fits_;  // by grid cell; empty: no fit
};
