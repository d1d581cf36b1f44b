#include "stitching/feature_matching.h"

#include <iostream>
#include <opencv2/core/utility.hpp>

namespace {
constexpr int MIN_MATCHES_FOR_HOMOGRAPHY = 6;
constexpr int MIN_INLIERS_FOR_REFINEMENT = 6;
// The matcher's approximate nearest-neighbour search draws on the calling thread's random generator; a fixed
// seed makes a calibration repeat exactly for the same frames.
constexpr int MATCHER_SEED = 42;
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
    return STAGE_OK;
}
