// Camera refinement: the median focal length, the refinement mask, and what it refuses.
#include "stitching/bundle_adjustment.h"

#include <gtest/gtest.h>

#include "calibration_fixture.h"
#include "stitching/feature_matching.h"
#include "stitching/homography_estimator.h"

namespace {

// Makes a camera for each focal length and gives it an identity rotation in CV_32F; the other
// parameters keep OpenCV's defaults. An empty list gives an empty camera list, which the refusal
// test relies on.
std::vector<cv::detail::CameraParams> camerasWithFocals(const std::vector<double>& focals) {
    std::vector<cv::detail::CameraParams> cameras(focals.size());
    for (size_t i = 0; i < focals.size(); ++i) {
        cameras[i].focal = focals[i];
        cameras[i].R = cv::Mat::eye(3, 3, CV_32F);
    }
    return cameras;
}

// Initial cameras of the shared rig, as refinement receives them.
struct InitialCameras {
    // Runs a fresh homography estimate on copies of the shared rig's features and matches, so each
    // test starts from cameras that no refinement has touched.
    InitialCameras() {
        const CalibratedRig& shared = sharedCalibratedRig();
        features = shared.calibration.features;
        matches = shared.calibration.pairwise_matches;
        HomographyEstimator().estimate(features, matches, cameras);
    }
    std::vector<cv::detail::ImageFeatures> features;
    std::vector<cv::detail::MatchesInfo> matches;
    std::vector<cv::detail::CameraParams> cameras;
};

}  // namespace

TEST(BundleAdjustment, WarpScaleIsTheMedianFocalLength) {
    struct Case {
        std::vector<double> focals;
        float expected;
    };
    // An odd count takes the middle value after sorting. An even count averages the two middle
    // ones: 800.25, 900.5, 1000, 1100 gives (900.5 + 1000) / 2 = 950.25. These values are exact in
    // a float, so EXPECT_EQ is enough.
    const Case cases[] = {
        {{800, 900, 1000}, 900.f},
        {{1100, 800.25, 1000, 900.5}, 950.25f},
        {{700, 710}, 705.f},
        {{512.5}, 512.5f},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(medianFocalLength(camerasWithFocals(c.focals)), c.expected);
    }
}

TEST(BundleAdjustment, RefinementMaskSwitchesOnTheNamedIntrinsics) {
    struct Case {
        std::string mask;
        cv::Matx<unsigned char, 3, 3> expected;
    };
    // The five characters stand for the matrix entries (0,0), (0,1), (0,2), (1,1) and (1,2), in
    // that order. A lowercase x sets its entry to 1; capitals do not count, and characters after
    // the fifth are ignored, so "____xxx" sets just (1,2).
    const Case cases[] = {
        {"xxxxx", {1, 1, 1, 0, 1, 1, 0, 0, 0}},   {"x_x_x", {1, 0, 1, 0, 0, 1, 0, 0, 0}},
        {"_x_x_", {0, 1, 0, 0, 1, 0, 0, 0, 0}},   {"XXXXX", {0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {"____xxx", {0, 0, 0, 0, 0, 1, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        BundleAdjustment stage("reproj", 0.5f, c.mask, false, cv::detail::WAVE_CORRECT_HORIZ);
        // cv::norm demands equal size and type, so this also pins the mask to a 3x3 matrix of
        // unsigned bytes.
        EXPECT_EQ(cv::norm(stage.refinementMask(), cv::Mat(c.expected), cv::NORM_INF), 0) << c.mask;
    }
}

TEST(BundleAdjustment, ReprojectionRefinesOnlyWhatTheMaskAllows) {
    struct Case {
        std::string mask;
        bool focalMoves, principalPointMoves;
    };
    for (const Case& c :
         {Case{"_____", false, false}, Case{"x____", true, false}, Case{"xxxxx", true, true}}) {
        SCOPED_TRACE(c.mask);
        InitialCameras initial;
        // CameraParams clones its matrices when copied, so refining this copy leaves the initial
        // cameras intact as the baseline.
        std::vector<cv::detail::CameraParams> cameras = initial.cameras;
        float warped_image_scale = 0;
        BundleAdjustment stage("reproj", 0.5f, c.mask, false, cv::detail::WAVE_CORRECT_HORIZ);
        ASSERT_EQ(stage.bundle_adjustment(initial.features, initial.matches, cameras, warped_image_scale),
                  kStageOk);
        // Exact comparison is intended: a locked parameter must come back bit for bit, while a
        // freed one may move by whatever amount.
        EXPECT_EQ(cameras[0].focal != initial.cameras[0].focal, c.focalMoves);
        EXPECT_EQ(cameras[0].ppx != initial.cameras[0].ppx, c.principalPointMoves);
        // The scale has to come from the refined focal lengths, not from those passed in.
        EXPECT_EQ(warped_image_scale, medianFocalLength(cameras));
    }
}

TEST(BundleAdjustment, StraightensThePanoramaOnlyWhenAsked) {
    InitialCameras initial;
    std::vector<cv::detail::CameraParams> plain = initial.cameras, straightened = initial.cameras;
    float scale = 0;
    BundleAdjustment("ray", 0.5f, "xxxxx", false, cv::detail::WAVE_CORRECT_HORIZ)
        .bundle_adjustment(initial.features, initial.matches, plain, scale);
    BundleAdjustment("ray", 0.5f, "xxxxx", true, cv::detail::WAVE_CORRECT_HORIZ)
        .bundle_adjustment(initial.features, initial.matches, straightened, scale);
    for (size_t i = 0; i < plain.size(); ++i) {
        // OpenCV's rotation warpers accept rotations in CV_32F only.
        EXPECT_EQ(plain[i].R.type(), CV_32F);
        // Wave correction turns the cameras but does not touch their intrinsics, so both runs must
        // end with identical focal lengths.
        EXPECT_EQ(straightened[i].focal, plain[i].focal);
    }
    EXPECT_GT(cv::norm(plain[0].R, straightened[0].R), 1e-4) << "wave correction changed nothing";
}

TEST(BundleAdjustment, KeepsTheCamerasAsRotationsWhenNoPairIsConfidentEnough) {
    InitialCameras initial;
    std::vector<cv::detail::CameraParams> cameras = initial.cameras;
    float warped_image_scale = 0;
    // With the threshold at 100 no pair is left to refine from, yet the stage must report success
    // and not a refusal.
    BundleAdjustment stage("ray", 100.f, "xxxxx", false, cv::detail::WAVE_CORRECT_HORIZ);
    ASSERT_EQ(stage.bundle_adjustment(initial.features, initial.matches, cameras, warped_image_scale),
              kStageOk);
    EXPECT_EQ(warped_image_scale, medianFocalLength(initial.cameras));
    for (size_t i = 0; i < cameras.size(); ++i) {
        EXPECT_EQ(cameras[i].focal, initial.cameras[i].focal);
        ASSERT_EQ(cameras[i].R.type(), CV_32F);
        // Assigning to Mat_<float> would silently convert another type, so the type is asserted
        // first.
        const cv::Mat_<float> R = cameras[i].R;
        EXPECT_LT(cv::norm(cv::Mat(R.t() * R), cv::Mat::eye(3, 3, CV_32F), cv::NORM_INF), 1e-5);
        // A reflection also satisfies R.t() * R = I; its determinant of -1 gives it away.
        EXPECT_NEAR(cv::determinant(R), 1.0, 1e-5);
        EXPECT_LT(cv::norm(R, initial.cameras[i].R, cv::NORM_INF), 0.2) << "not the nearest rotation";
    }
}

TEST(BundleAdjustment, RefusesUnknownSettingsAndAnEmptyCameraList) {
    struct Case {
        std::string cost, mask;
        size_t cameras;
    };
    // In turn: an unknown cost, a known one in the wrong case, a mask one character short, an
    // empty mask, and valid settings without cameras.
    const Case cases[] = {{"affine", "xxxxx", 3},
                          {"Ray", "xxxxx", 3},
                          {"ray", "xxxx", 3},
                          {"reproj", "", 3},
                          {"ray", "xxxxx", 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cost + "/" + c.mask);
        std::vector<cv::detail::ImageFeatures> features(c.cameras);
        std::vector<cv::detail::MatchesInfo> matches(c.cameras * c.cameras);
        std::vector<cv::detail::CameraParams> cameras =
            camerasWithFocals(std::vector<double>(c.cameras, 500.0));
        // The scale starts at a value no focal length gives, which shows that a refusal leaves the
        // output alone.
        float warped_image_scale = -1;
        BundleAdjustment stage(c.cost, 0.5f, c.mask, true, cv::detail::WAVE_CORRECT_HORIZ);
        EXPECT_EQ(stage.bundle_adjustment(features, matches, cameras, warped_image_scale), kStageRefused);
        EXPECT_EQ(warped_image_scale, -1);
    }
}
