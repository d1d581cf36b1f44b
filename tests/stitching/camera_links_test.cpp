// Cameras that no match links to the rest go beside their neighbours in input order.
#include "stitching/camera_links.h"

#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/calib3d.hpp>

#include "calibration_fixture.h"
#include "photo_windows.h"
#include "stitching/camera_layout.h"
#include "stitching/checked_calibration.h"

TEST(CameraLinks, AnOverlapOverClearSkyStillGivesTheRigSideBySide) {
    struct Case {
        const char* name;
        int windows;
        int clearOverlap;  // the overlap between windows clearOverlap and clearOverlap + 1
    };
    for (const Case& c : {Case{"outer overlap of three", 3, 0}, Case{"middle overlap of four", 4, 1}}) {
        SCOPED_TRACE(c.name);
        PhotoWindowsOptions options;
        options.windows = c.windows;
        // A little wider than the overlap, so that not one feature is shared across it.
        const int from = c.clearOverlap * options.shift + options.shift - 20;
        options.clearSky = {cv::Range(from, c.clearOverlap * options.shift + options.window.width + 20)};
        PhotoWindows windows(options);
        StitchingSettings settings;
        CalibrationPass pass;
        ASSERT_TRUE(estimateCameras(windows.views, settings, pass));
        const CheckedCalibration checked = judgeCalibration(pass, settings);
        EXPECT_TRUE(checked.verdict.plausible) << checked.verdict.reason;
        const PanoramaLayout& layout = checked.layout;
        for (int i = 0; i < c.windows; ++i)
            EXPECT_NEAR(layout.cameras[i].bounds.x, options.shift * i, 40) << describeLayout(layout);
        EXPECT_NEAR(layout.panorama.height, options.window.height, 20) << describeLayout(layout);
    }
}

TEST(CameraLinks, WithoutLinkedNeighboursTheStepLeavesTheDefaultOverlap) {
    // Videos 1 and 3 link (a wide overlap), video 2 links to neither: it goes right of video 1, turned so
    // that 30 % of the frame overlaps, with the group's focal length.
    const double focal = 500, outer = 0.9;
    std::vector<cv::detail::ImageFeatures> features(3);
    for (cv::detail::ImageFeatures& f : features) f.img_size = cv::Size(640, 360);
    std::vector<cv::detail::MatchesInfo> matches(9);
    for (size_t k : {2u, 6u}) {
        matches[k].H = cv::Mat::eye(3, 3, CV_64F);
        matches[k].confidence = 2;
        matches[k].num_inliers = 100;
    }
    std::vector<cv::detail::CameraParams> cameras(3);
    for (size_t i : {0u, 2u}) {
        cameras[i].focal = focal;
        cameras[i].ppx = 320;
        cameras[i].ppy = 180;
        cv::Rodrigues(cv::Vec3d(0, i == 0 ? 0.0 : outer, 0), cameras[i].R);
    }
    const CameraLinks links = cameraLinks(matches, 3, 1.0);
    ASSERT_EQ(links.groups.size(), 2u);
    placeUnlinkedGroups(links, features, cameras, false);
    EXPECT_EQ(cameras[1].focal, focal);
    EXPECT_EQ(cameras[1].R.type(), CV_32F);
    cv::Mat R;
    cameras[1].R.convertTo(R, CV_64F);
    cv::Vec3d turn;
    cv::Rodrigues(R, turn);
    EXPECT_NEAR(turn[1], 2 * std::atan(320 / focal) * (1 - kDefaultOverlap), 1e-5);
    EXPECT_NEAR(turn[0], 0, 1e-6);
    EXPECT_NEAR(turn[2], 0, 1e-6);
}
