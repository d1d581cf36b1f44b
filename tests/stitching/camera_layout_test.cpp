// Where a calibration puts each camera in the panorama, and which layouts a rig cannot have.
#include "stitching/camera_layout.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/calib3d.hpp>

#include "calibration_fixture.h"
#include "photo_windows.h"
#include "stitching/checked_calibration.h"
#include "stitching/feature_matching.h"
#include "stitching/find_features.h"
#include "stitching/warp_images.h"

namespace {

// A footprint whose outline runs through pixel centres, so the far corners lie at x + width - 1
// and y + height - 1: 640 columns from 450 end at 1089. The frame stays 640x360 whatever the
// bounds are, which lets a case describe a camera stretched by its projection.
CameraFootprint rectangle(int x, int y, int width, int height) {
    CameraFootprint footprint;
    footprint.bounds = cv::Rect(x, y, width, height);
    footprint.frame = cv::Size(640, 360);
    const float l = static_cast<float>(x), t = static_cast<float>(y);
    const float r = static_cast<float>(x + width - 1), b = static_cast<float>(y + height - 1);
    footprint.outline = {{l, t}, {r, t}, {r, b}, {l, b}};
    return footprint;
}

// The panorama is the size of the union of the bounds, so a camera placed apart enlarges it: rows
// 0-359 and 300-659 together make 660. The list must not be empty, because the union starts from
// its first camera.
PanoramaLayout layoutOf(std::vector<CameraFootprint> cameras) {
    PanoramaLayout layout;
    cv::Rect whole = cameras.front().bounds;
    for (const CameraFootprint& camera : cameras) whole |= camera.bounds;
    layout.panorama = whole.size();
    layout.cameras = std::move(cameras);
    return layout;
}

// Leaves the whole pass in the caller's calibration, since the tests go on to use its matches and
// cameras. It checks with EXPECT_TRUE because gtest's ASSERT macros cannot be used in a function
// that returns a value.
PanoramaLayout calibratedLayout(std::vector<cv::Mat> frames, const StitchingSettings& settings,
                                CalibrationPass& calibration) {
    EXPECT_TRUE(runCalibrationPass(frames, settings, calibration));
    return panoramaLayout(PanoramaProjection(calibration.cameraParameters, calibration.work_scale,
                                             calibration.warped_image_scale, *calibration.warper_creator),
                          calibration.full_image_sizes);
}

}  // namespace

TEST(CameraLayout, TellsLayoutsARigCannotHaveFromOnesItCan) {
    struct Case {
        const char* name;
        std::vector<CameraFootprint> cameras;
        cv::detail::WaveCorrectKind direction;
        const char* reasonPart;  // nullptr: plausible
    };
    const auto H = cv::detail::WAVE_CORRECT_HORIZ;
    // Neighbours 450 columns apart share 190 of their 640. The refused layouts break one rule at a
    // time: a start just 30 columns on, a start at 700 past the last column 639, a third camera
    // back at 250 after 450, and a width of 2400, which is 3.75 frames. Running right to left is
    // fine as long as the direction holds.
    const std::vector<Case> cases = {
        {"side by side",
         {rectangle(0, 0, 640, 360), rectangle(450, 4, 640, 360), rectangle(900, 0, 640, 360)},
         H,
         nullptr},
        {"right to left",
         {rectangle(900, 0, 640, 360), rectangle(450, 0, 640, 360), rectangle(0, 0, 640, 360)},
         H,
         nullptr},
        {"stacked down a vertical rig",
         {rectangle(0, 0, 640, 360), rectangle(0, 250, 640, 360)},
         cv::detail::WAVE_CORRECT_VERT,
         nullptr},
        {"second on first",
         {rectangle(0, 0, 640, 360), rectangle(30, 2, 640, 360), rectangle(900, 0, 640, 360)},
         H,
         "video #2 lies on video #1"},
        {"gap between neighbours",
         {rectangle(0, 0, 640, 360), rectangle(700, 0, 640, 360), rectangle(1200, 0, 640, 360)},
         H,
         "video #1 and video #2, neighbours in the input order, do not overlap"},
        {"out of input order",
         {rectangle(0, 0, 640, 360), rectangle(450, 0, 640, 360), rectangle(250, 0, 640, 360)},
         H,
         "video #3 does not follow video #2"},
        {"detached below",
         {rectangle(0, 0, 640, 360), rectangle(450, 0, 640, 360), rectangle(600, 300, 640, 360)},
         H,
         "the panorama is 660 rows across"},
        {"stretched",
         {rectangle(0, 0, 640, 360), rectangle(450, 0, 2400, 360)},
         H,
         "video #2 spreads over 2400x360"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const LayoutVerdict verdict = judgeLayout(layoutOf(c.cameras), c.direction);
        EXPECT_EQ(verdict.plausible, c.reasonPart == nullptr) << verdict.reason;
        // Matching a part of the reason makes sure that the intended rule refused the layout, and
        // not another one that happens to fire as well.
        if (c.reasonPart) {
            EXPECT_NE(verdict.reason.find(c.reasonPart), std::string::npos) << verdict.reason;
        }
    }
}

TEST(CameraLayout, WindowsShiftedSideBySideLandSideBySideWithEitherFinder) {
    // Pure shifts give nearly only inliers, which the matcher's rule for views of the same thing used to
    // take for duplicates: with SURF the second window then landed on the first.
    const PhotoWindows windows((PhotoWindowsOptions()));
    for (const char* finder : {"surf", "orb"}) {
        SCOPED_TRACE(finder);
        StitchingSettings settings;
        settings.features_type = finder;
        CalibrationPass calibration;
        const PanoramaLayout layout = calibratedLayout(windows.views, settings, calibration);
        ASSERT_EQ(layout.cameras.size(), 3u);
        // Three windows of 640 columns, 450 apart, span 2 * 450 + 640 = 1540.
        EXPECT_NEAR(layout.panorama.width, 1540, 12) << describeLayout(layout);
        EXPECT_NEAR(layout.panorama.height, 360, 8) << describeLayout(layout);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(layout.cameras[i].bounds.x, 450 * i, 6) << describeLayout(layout);

        // Built again from the same pass because the helper hands back just the layout, while the
        // distances between matched points need the projection itself.
        const PanoramaProjection projection(calibration.cameraParameters, calibration.work_scale,
                                            calibration.warped_image_scale, *calibration.warper_creator);
        const std::vector<PairAgreement> agreements = matchedPointDistances(
            projection, calibration.features, calibration.pairwise_matches, settings.confidence_threshold);
        EXPECT_TRUE(judgeLayout(layout, settings.wave_correct, agreements).plausible);
        // Without this the loop below would pass on an empty list.
        ASSERT_GE(agreements.size(), 2u);
        for (const PairAgreement& pair : agreements) EXPECT_LT(pair.medianDistance, 1.5);

        // The same cameras with the middle one turned a little contradict the points its frame shares.
        std::vector<cv::detail::CameraParams> turned = calibration.cameraParameters;
        cv::Mat turn;
        // The angle about the vertical axis that moves the view by about a fifth of its width: 128
        // frame pixels, brought to the work scale in which the focal length is given, over that
        // focal length. At a focal length of 500 and a work scale of 1 this is 0.256 radians.
        cv::Rodrigues(cv::Vec3d(0, 0.2 * 640 / turned[1].focal * calibration.work_scale, 0), turn);
        // Rodrigues returns doubles here, and OpenCV multiplies only matrices of the same type.
        turn.convertTo(turn, CV_32F);
        // Multiplying on the right turns the camera about its own axes before its old rotation
        // applies.
        turned[1].R = turned[1].R * turn;
        const PanoramaProjection turnedProjection(
            turned, calibration.work_scale, calibration.warped_image_scale, *calibration.warper_creator);
        // A shift of about 128 columns puts the middle window near 322 or 578, still in order and
        // still overlapping both neighbours. The bounds alone therefore look fine, and the matched
        // points have to expose the error.
        const LayoutVerdict verdict =
            judgeLayout(panoramaLayout(turnedProjection, calibration.full_image_sizes), settings.wave_correct,
                        matchedPointDistances(turnedProjection, calibration.features,
                                              calibration.pairwise_matches, settings.confidence_threshold));
        EXPECT_FALSE(verdict.plausible);
        EXPECT_NE(verdict.reason.find("pixels apart"), std::string::npos) << verdict.reason;
    }
}

TEST(FeatureMatching, TwoViewsOfTheSameThingStayWithoutConfidence) {
    const PhotoWindows windows((PhotoWindowsOptions()));
    // The first window twice, then its shifted neighbour, so one run holds both a pair that must
    // be dropped and a pair that must be kept.
    std::vector<cv::Mat> frames{windows.views[0], windows.views[0].clone(), windows.views[1]};
    std::vector<cv::detail::ImageFeatures> features(3);
    std::vector<cv::Mat> images(3);
    std::vector<cv::Size> sizes(3);
    double work_scale = 1, seam_work_aspect = 1;
    FindFeatures("surf", 0.6, 0.1)
        .find_features(frames, features, images, sizes, work_scale, seam_work_aspect);
    std::vector<cv::detail::MatchesInfo> matches;
    ASSERT_EQ(FeatureMatching(false, 0.3f).feature_matching(features, matches), kStageOk);
    // Matches are stored row by row, so the pair (i, j) of three views is at i * 3 + j.
    EXPECT_EQ(matches[0 * 3 + 1].confidence, 0) << "the duplicate pair";
    EXPECT_GT(matches[0 * 3 + 2].confidence, 1) << "the shifted pair";
}

TEST(CheckedCalibration, ARepeatingSceneIsLaidOutByTheInputOrder) {
    // The first and third windows share a piece of a repeating scene that the middle one does not show, more
    // of it than either shares with the middle one: matched with each other, the third camera lands on the
    // first, whichever finder looks. Linked only to its neighbours in input order, each camera lands where
    // the rig has it.
    PhotoWindowsOptions options;
    const int outer = options.shift;  // the columns only the first window shows
    // With a shift of 450 and windows of 640 columns, the piece 0-449 comes back at 2 * 450 + 640
    // - 450 = 1090, just past the middle window's last column 1089. The outer windows then share
    // 450 columns, against 190 between neighbours.
    options.repeats = {{cv::Range(0, outer), 2 * options.shift + options.window.width - outer}};
    const PhotoWindows windows(options);
    StitchingSettings settings;
    CalibrationPass pass;
    testing::internal::CaptureStderr();
    const CheckedCalibration checked = calibrateWithCheckedLayout(windows.views, settings, pass);
    // The capture ends before the first assertion: a failing ASSERT leaves the test at once and
    // would otherwise keep stderr captured.
    const std::string errors = testing::internal::GetCapturedStderr();
    ASSERT_TRUE(checked.calibrated) << errors;
    // The two messages prove the route taken: the first attempt was judged implausible, and the
    // layout accepted came from linking neighbours only.
    EXPECT_NE(errors.find("Implausible camera layout (surf features): "), std::string::npos) << errors;
    EXPECT_NE(errors.find("Camera layout (surf features, linked only to input-order neighbours)"),
              std::string::npos)
        << errors;
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(checked.layout.cameras[i].bounds.x, options.shift * i, 6)
            << describeLayout(checked.layout);
}

// A calibration that leaves a camera pointing nowhere (a rotation of NaNs) gives no layout with bounds to
// judge: it is refused, naming the camera, before anything turns its projection into integers.
TEST(CameraLayout, ACameraCarriedBeyondAnyPanoramaMakesTheLayoutImplausible) {
    std::vector<cv::detail::CameraParams> cameras(2);
    for (cv::detail::CameraParams& camera : cameras) {
        camera.focal = 300;
        camera.ppx = 160;
        camera.ppy = 120;
        camera.R = cv::Mat::eye(3, 3, CV_32F);
    }
    // Each camera got its own identity matrix above, so the first one stays valid and the verdict
    // has to single out the second.
    cameras[1].R.setTo(cv::Scalar(std::numeric_limits<float>::quiet_NaN()));
    const cv::Ptr<cv::WarperCreator> creator = createWarperCreator("paniniA2B1");
    const PanoramaLayout layout =
        panoramaLayout(PanoramaProjection(cameras, 1.0, 300, *creator), {{320, 240}, {320, 240}});
    // No point agreements are passed, so the refusal has to come from the layout alone.
    const LayoutVerdict verdict = judgeLayout(layout, cv::detail::WAVE_CORRECT_HORIZ);
    EXPECT_FALSE(verdict.plausible);
    EXPECT_NE(verdict.reason.find("the calibration carries video #2 beyond any panorama"), std::string::npos)
        << verdict.reason;
}
