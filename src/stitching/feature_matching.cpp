#include "stitching/feature_matching.h"

FeatureMatching::FeatureMatching(bool try_gpu, float match_confidence) : matcher(try_gpu, match_confidence, 6, 6) {}

int FeatureMatching::feature_matching(std::vector<cv::detail::ImageFeatures>&, std::vector<cv::detail::MatchesInfo>&) {
    return STAGE_REFUSED;
}
