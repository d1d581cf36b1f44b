#pragma once

#include <opencv2/stitching/detail/matchers.hpp>
#include <vector>

#include "stitching/stage_result.h"

// The best-of-two-nearest matcher whose pairs each search both directions at once. The library's matcher
// takes the pairs side by side but a pair's two nearest-neighbour searches one after the other, on one
// thread; here the second direction's index is built from the random state the first one's left, as it
// would be in turn, so the matches are the library's.
class BothDirectionsMatcher : public cv::detail::BestOf2NearestMatcher {
  public:
    BothDirectionsMatcher(bool try_gpu, float match_conf, int num_matches_thresh1, int num_matches_thresh2);
};

// Matches the features of every pair of frames with the best-of-two-nearest matcher.
class FeatureMatching {
  public:
    FeatureMatching(bool try_gpu, float match_confidence);

    // pairwise_matches receives n*n entries (pair i,j at i*n+j). Returns kStageOk, or kStageRefused for an
    // empty feature list (nothing to match).
    int feature_matching(std::vector<cv::detail::ImageFeatures>& features,
                         std::vector<cv::detail::MatchesInfo>& pairwise_matches);

  private:
    BothDirectionsMatcher matcher;
};

// Leaves in the match table only the pairs of neighbours in input order; every other pair becomes
// unmatched. For a rig given side by side in order, when the other pairs misled the estimation.
void keepOnlyInputNeighbours(std::vector<cv::detail::MatchesInfo>& pairwise_matches, size_t videos);
