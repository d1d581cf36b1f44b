#include "stitching/feature_matching.h"

#include <iostream>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

namespace {
constexpr int MIN_MATCHES_FOR_HOMOGRAPHY = 6;
constexpr int MIN_INLIERS_FOR_REFINEMENT = 6;
// The matcher's approximate nearest-neighbour search draws on the calling thread's random generator; a fixed
// seed makes a calibration repeat exactly for the same frames.
constexpr int MATCHER_SEED = 42;

// The matcher's confidence of a pair, before its rule for views it finds too similar.
double matchConfidence(const cv::detail::MatchesInfo& pair) {
    return pair.num_inliers / (8 + 0.3 * pair.matches.size());
}

// Share of the two frames' union that both cover, with the source frame carried onto the destination by
// the pair's homography: 1 for two views of the same thing.
double coincidence(const cv::Matx33d& sourceToDestination, cv::Size source, cv::Size destination) {
    const std::vector<cv::Point2d> corners{{0, 0},
                                           {double(source.width), 0},
                                           {double(source.width), double(source.height)},
                                           {0, double(source.height)}};
    std::vector<cv::Point2d> carried;
    cv::perspectiveTransform(corners, carried, sourceToDestination);
    std::vector<cv::Point2f> outline(carried.begin(), carried.end());
    if (!cv::isContourConvex(outline)) return 0;
    const std::vector<cv::Point2f> frame{{0, 0},
                                         {float(destination.width), 0},
                                         {float(destination.width), float(destination.height)},
                                         {0, float(destination.height)}};
    std::vector<cv::Point2f> common;
    const double both = cv::intersectConvexConvex(outline, frame, common);
    const double either = cv::contourArea(outline) + destination.area() - both;
    return either > 0 ? both / either : 0;
}

// The matcher zeroes the confidence of a pair whose matches are nearly all inliers, meaning two views of
// the same thing that add nothing to the rig. Views that merely overlap give such matches too when the
// finder is rich and the overlap undistorted (windows shifted side by side, SURF): zeroing them leaves
// refinement without the pairs that hold the rig together, and the cameras stack up. Such a pair gets its
// confidence back unless its homography really lays one view onto the other.
void restoreOverlappingPairs(const std::vector<cv::detail::ImageFeatures>& features,
                             std::vector<cv::detail::MatchesInfo>& pairwise_matches) {
    constexpr double SAME_VIEW = 0.8;
    for (cv::detail::MatchesInfo& pair : pairwise_matches) {
        if (pair.src_img_idx < 0 || pair.confidence != 0 || pair.H.empty() || pair.num_inliers == 0) continue;
        const double share = coincidence(cv::Matx33d(pair.H), features[pair.src_img_idx].img_size,
                                         features[pair.dst_img_idx].img_size);
        if (share < SAME_VIEW) pair.confidence = matchConfidence(pair);
    }
}

}  // namespace

FeatureMatching::FeatureMatching(bool try_gpu, float match_confidence)
    : matcher(try_gpu, match_confidence, MIN_MATCHES_FOR_HOMOGRAPHY, MIN_INLIERS_FOR_REFINEMENT) {}

int FeatureMatching::feature_matching(std::vector<cv::detail::ImageFeatures>& features,
                                      std::vector<cv::detail::MatchesInfo>& pairwise_matches) {
    if (features.empty()) {
        std::cout << "Feature matching needs the features of at least one frame." << std::endl;
        return STAGE_REFUSED;
    }
    cv::setRNGSeed(MATCHER_SEED);
    matcher(features, pairwise_matches, cv::UMat());
    matcher.collectGarbage();
    restoreOverlappingPairs(features, pairwise_matches);
    return STAGE_OK;
}

void keepOnlyInputNeighbours(std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos) {
    if (pairwise_matches.size() != videos * videos) return;
    for (size_t i = 0; i < videos; ++i)
        for (size_t j = 0; j < videos; ++j)
            if (i + 1 != j && j + 1 != i) pairwise_matches[i * videos + j] = cv::detail::MatchesInfo();
}
