// Pairwise matching: the same matches every time, and nothing to match refused.
#include "stitching/feature_matching.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "calibration_fixture.h"
#include "stitching/find_features.h"

// Matches features taken from a synthetic rig and checks that the outcome can be reproduced. Three
// views give a flat table of nine entries with pair (i, j) at i * 3 + j, so index 1 holds views 0
// and 1, and index 5 views 1 and 2. Both neighbouring pairs must first reach a confidence above 1,
// since two runs that found nothing would also agree. The last test feeds one set of features to
// two matchers and compares their tables entry by entry.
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
    EXPECT_EQ(FeatureMatching(false, 0.3f).feature_matching(none, noMatches), kStageRefused);
}

// Each pair's two searches run side by side; every match, inlier and homography must be what the library's
// matcher finds searching them in turn, for the float (SURF, a tree index) and the binary (ORB, a hash
// index) descriptors.
TEST(FeatureMatching, MatchesBothDirectionsAtOnceAsTheLibraryDoesInTurn) {
    struct Case {
        std::string finder;
        RigOptions rig;
    };
    RigOptions narrow;
    narrow.angleStep = 0.6;
    narrow.seed = 11;
    for (const Case& c :
         {Case{"surf", RigOptions()}, Case{"orb", RigOptions()}, Case{"surf", narrow}, Case{"orb", narrow}}) {
        SCOPED_TRACE(c.finder + ", angle step " + std::to_string(c.rig.angleStep));
        std::vector<cv::Mat> frames = SyntheticRig(c.rig).views;
        std::vector<cv::detail::ImageFeatures> features(frames.size());
        std::vector<cv::Mat> images(frames.size());
        std::vector<cv::Size> sizes(frames.size());
        double work_scale = 1, seam_work_aspect = 1;
        FindFeatures(c.finder, 0.6, 0.1)
            .find_features(frames, features, images, sizes, work_scale, seam_work_aspect);
        std::vector<cv::detail::MatchesInfo> expected, matched;
        // OpenCV's default generator is reset before each matcher, so draws from it start at the
        // same state in both runs; otherwise the second would carry on where the first stopped and
        // could differ for that reason alone.
        cv::setRNGSeed(42);
        cv::detail::BestOf2NearestMatcher(false, 0.3f, 6, 6)(features, expected);
        cv::setRNGSeed(42);
        BothDirectionsMatcher(false, 0.3f, 6, 6)(features, matched);
        ASSERT_EQ(matched.size(), expected.size());
        for (size_t k = 0; k < expected.size(); ++k) {
            SCOPED_TRACE("pair " + std::to_string(k));
            const cv::detail::MatchesInfo &a = matched[k], &b = expected[k];
            // Fatal on purpose: the loop below indexes both lists by the same m.
            ASSERT_EQ(a.matches.size(), b.matches.size());
            for (size_t m = 0; m < a.matches.size(); ++m) {
                EXPECT_EQ(a.matches[m].queryIdx, b.matches[m].queryIdx);
                EXPECT_EQ(a.matches[m].trainIdx, b.matches[m].trainIdx);
                EXPECT_EQ(a.matches[m].distance, b.matches[m].distance);
            }
            EXPECT_EQ(a.inliers_mask, b.inliers_mask);
            EXPECT_EQ(a.num_inliers, b.num_inliers);
            EXPECT_EQ(a.confidence, b.confidence);
            // Sizes are compared first, so two empty homographies count as equal and the norm only
            // sees matrices of one size.
            EXPECT_TRUE(a.H.size() == b.H.size() && (a.H.empty() || cv::norm(a.H, b.H, cv::NORM_INF) == 0));
        }
        // Without this, tables empty on both sides would pass.
        EXPECT_GT(expected[0 * 3 + 1].num_inliers, 0) << "the rig gave nothing to compare";
    }
}
