#pragma once

#include <opencv2/stitching/detail/matchers.hpp>
#include <vector>

#include "stitching/stage_result.h"

// Matches the features of every pair of frames with the best-of-two-nearest matcher.
class FeatureMatching {
  public:
    FeatureMatching(bool try_gpu, float match_confidence);

    // pairwise_matches receives n*n entries (pair i,j at i*n+j). Returns STAGE_OK, or STAGE_REFUSED for an
    // empty feature list (nothing to match).
    int feature_matching(std::vector<cv::detail::ImageFeatures>& features,
                         std::vector<cv::detail::MatchesInfo>& pairwise_matches);

  private:
    cv::detail::BestOf2NearestMatcher matcher;
};

// Leaves in the match table only the pairs of neighbours in input order; every other pair becomes
// unmatched. For a rig given side by side in order, when the other pairs misled the estimation.
void keepOnlyInputNeighbours(std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos);
