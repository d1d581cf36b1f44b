#pragma once

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace surftest {

// Ratio-test matches between two views, and how many of them a known homography confirms.
struct MatchShare {
    int accepted = 0, correct = 0;
    double share() const { return accepted ? double(correct) / accepted : 0.0; }
};

// Describes both views with `detector`, keeps the L2 matches from `from` to `to` whose best distance is
// below `ratio` times the second best, and counts as correct those landing within `withinPx` of where
// `fromToTo` maps their keypoint.
MatchShare ratioTestMatchShare(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& from, const cv::Mat& to,
                               const cv::Matx33d& fromToTo, float ratio = 0.7f, double withinPx = 3.0);

}  // namespace surftest
