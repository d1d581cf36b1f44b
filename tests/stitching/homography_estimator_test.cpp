// The initial cameras: one single-precision rotation per video, whatever the matches.
#include "stitching/homography_estimator.h"

#include <gtest/gtest.h>

#include "calibration_fixture.h"
#include "synthetic_rig.h"

TEST(HomographyEstimator, GivesOneSinglePrecisionRotationPerVideo) {
    // The third case has a video that shows something else entirely, the fourth a video without features.
    struct Case {
        const char* name;
        int replacedView;  // -1: none
        bool blank;
    };
    for (const Case& c :
         {Case{"rig", -1, false}, Case{"unrelated view", 2, false}, Case{"blank view", 0, true}}) {
        SCOPED_TRACE(c.name);
        SyntheticRig rig((RigOptions()));
        if (c.replacedView >= 0)
            rig.views[c.replacedView] = c.blank ? cv::Mat(rig.views[0].size(), CV_8UC3, cv::Scalar::all(90))
                                                : texturedImage({320, 240}, 99);
        std::vector<cv::detail::ImageFeatures> features = featuresOf(rig.views);
        std::vector<cv::detail::MatchesInfo> matches = matchesOf(features);
        std::vector<cv::detail::CameraParams> cameras;
        ASSERT_EQ(HomographyEstimator().estimate(features, matches, cameras), kStageOk);
        ASSERT_EQ(cameras.size(), 3u);
        for (const cv::detail::CameraParams& camera : cameras) {
            EXPECT_EQ(camera.R.type(), CV_32F);
            EXPECT_EQ(camera.R.size(), cv::Size(3, 3));
            EXPECT_NEAR(camera.focal, 300, 60);
        }
        EXPECT_EQ(features.size(), 3u);
        EXPECT_EQ(matches.size(), 9u);
    }
}

TEST(HomographyEstimator, PlacesVideosTheMatcherFoundTooSimilar) {
    // The matcher keeps the homography but zeroes the confidence of pairs with almost only inliers; such
    // pairs still link their videos.
    std::vector<cv::detail::ImageFeatures> features = featuresOf(SyntheticRig(RigOptions()).views);
    std::vector<cv::detail::MatchesInfo> matches = matchesOf(features);
    for (cv::detail::MatchesInfo& pair : matches) pair.confidence = 0;
    std::vector<cv::detail::CameraParams> cameras;
    ASSERT_EQ(HomographyEstimator().estimate(features, matches, cameras), kStageOk);
    ASSERT_EQ(cameras.size(), 3u);
    // The middle camera is the reference; its neighbours turn by about 0.45 radians either way.
    for (size_t outer : {0u, 2u}) EXPECT_GT(cv::norm(cameras[outer].R, cv::Mat::eye(3, 3, CV_32F)), 0.3);
}

TEST(HomographyEstimator, RefusesVideosThatShareNothing) {
    const cv::Mat blank(240, 320, CV_8UC3, cv::Scalar::all(90));
    std::vector<cv::detail::ImageFeatures> features = featuresOf({blank, blank.clone()});
    std::vector<cv::detail::MatchesInfo> matches = matchesOf(features);
    std::vector<cv::detail::CameraParams> cameras;
    EXPECT_EQ(HomographyEstimator().estimate(features, matches, cameras), kStageRefused);

    std::vector<cv::detail::ImageFeatures> none;
    std::vector<cv::detail::MatchesInfo> noMatches;
    EXPECT_EQ(HomographyEstimator().estimate(none, noMatches, cameras), kStageRefused);
}
