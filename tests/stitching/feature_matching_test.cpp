// Pairwise matching: the same matches every time, and nothing to match refused.
#include "stitching/feature_matching.h"

#include <gtest/gtest.h>

#include "calibration_fixture.h"

TEST(FeatureMatching, MatchesNeighboursTheSameWayEveryTime) {
    std::vector<cv::detail::ImageFeatures> features = featuresOf(SyntheticRig(RigOptions()).views);
    const std::vector<cv::detail::MatchesInfo> first = matchesOf(features);
    ASSERT_EQ(first.size(), 9u);
    EXPECT_GT(first[0 * 3 + 1].confidence, 1.0);
    EXPECT_GT(first[1 * 3 + 2].confidence, 1.0);
    const std::vector<cv::detail::MatchesInfo> second = matchesOf(features);
    for (size_t k = 0; k < first.size(); ++k) {
        EXPECT_EQ(first[k].num_inliers, second[k].num_inliers) << "pair " << k;
        EXPECT_EQ(first[k].confidence, second[k].confidence) << "pair " << k;
    }
}

TEST(FeatureMatching, RefusesAnEmptyFeatureList) {
    std::vector<cv::detail::ImageFeatures> none;
    std::vector<cv::detail::MatchesInfo> noMatches;
    EXPECT_EQ(FeatureMatching(false, 0.3f).feature_matching(none, noMatches), STAGE_REFUSED);
}
