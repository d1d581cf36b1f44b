/*
 * Measures how well a feature detector matches two views whose true homography is known.
 */
#include "match_share.h"

#include <vector>

#include "surf_test_images.h"

namespace surftest {

MatchShare ratioTestMatchShare(const cv::Ptr<cv::Feature2D>& detector, const cv::Mat& from, const cv::Mat& to,
                               const cv::Matx33d& fromToTo, float ratio, double withinPx) {
    std::vector<cv::KeyPoint> kf, kt;
    cv::Mat df, dt;
    detector->detectAndCompute(from, cv::noArray(), kf, df);
    detector->detectAndCompute(to, cv::noArray(), kt, dt);
    std::vector<std::vector<cv::DMatch>> knn;
    cv::BFMatcher(cv::NORM_L2).knnMatch(df, dt, knn, 2);
    MatchShare result;
    for (const auto& pair : knn) {
        // A lone neighbour has nothing to be compared with and is skipped. With ratio 0.7,
        // distances 50 and 80 pass (50 < 56), 50 and 60 do not (50 > 42), nor do two zeros.
        if (pair.size() < 2 || !(pair[0].distance < ratio * pair[1].distance)) continue;
        ++result.accepted;
        if (cv::norm(mapped(fromToTo, kf[pair[0].queryIdx].pt) - kt[pair[0].trainIdx].pt) < withinPx)
            ++result.correct;
    }
    return result;
}

}  // namespace surftest
