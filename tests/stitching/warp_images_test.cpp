// Warping at seam scale: every projection gives consistent images, masks and float copies; the warper runs
// at the seam-scale focal length.
#include "stitching/warp_images.h"

#include <gtest/gtest.h>

#include <opencv2/calib3d.hpp>

#include "calibration_fixture.h"

namespace {

// Every vector gets its n entries up front, since the stage is expected to refuse vectors whose
// length differs from its image count. The {"plane", 2} case further down relies on this.
struct WarpOutputs {
    explicit WarpOutputs(size_t n)
        : corners(n), masks_warped(n), images_warped(n), sizes(n), images_warped_temp(n) {}
    std::vector<cv::Point> corners;
    std::vector<cv::Mat> masks_warped, images_warped;
    std::vector<cv::Size> sizes;
    std::vector<cv::Mat> images_warped_temp;
};

// Runs the stage on the shared rig's three views, with scale and aspect chosen by the caller. The
// copied image vector still shares its pixels with the rig, because copying a cv::Mat copies only
// the header, so a stage that wrote into its input images would disturb other tests. The creator
// is passed by reference so that a test can see what the stage left in it.
int warp(const std::string& type, float warped_image_scale, double seam_work_aspect, WarpOutputs& out,
         cv::Ptr<cv::WarperCreator>& creator) {
    const CalibrationPass& calibration = sharedCalibratedRig().calibration;
    std::vector<cv::Mat> images = calibration.images;
    std::vector<cv::detail::CameraParams> cameras = calibration.cameraParameters;
    WarpImages stage(static_cast<int>(images.size()), type, creator, warped_image_scale, seam_work_aspect);
    return stage.warp_images(out.corners, out.masks_warped, out.images_warped, out.sizes, images, cameras,
                             out.images_warped_temp);
}

// The two counts add up to the pixel total only if no other value occurs. One in-between value
// such as 128, which linear interpolation at a mask edge could produce, makes the sum fall short.
bool onlyZeroAnd255(const cv::Mat& mask) {
    return cv::countNonZero(mask == 0) + cv::countNonZero(mask == 255) == static_cast<int>(mask.total());
}

}  // namespace

// The stage warps each image and its mask with one projection; both must be what the warper's own warp
// gives them.
TEST(WarpImages, EveryProjectionGivesTheWarpersImagesMasksAndFloatCopies) {
    const CalibrationPass& calibration = sharedCalibratedRig().calibration;
    const float swa = static_cast<float>(calibration.seam_work_aspect);
    for (const char* projection : kWarpTypes) {
        SCOPED_TRACE(projection);
        WarpOutputs out(3);
        cv::Ptr<cv::WarperCreator> creator;
        ASSERT_EQ(
            warp(projection, calibration.warped_image_scale, calibration.seam_work_aspect, out, creator),
            kStageOk);
        ASSERT_TRUE(creator);
        // Built from the creator the stage handed back, at the seam-scale focal length, so both
        // warps use the same projection surface.
        const cv::Ptr<cv::detail::RotationWarper> direct =
            creator->create(calibration.warped_image_scale * swa);
        for (size_t i = 0; i < 3; ++i) {
            // The warper takes K as 32-bit floats, while the camera gives doubles. Focal lengths
            // and principal point scale with the image, so an aspect of 0.5 turns a focal length
            // of 1000 into 500; the last row must stay 0, 0, 1.
            cv::Mat_<float> K;
            calibration.cameraParameters[i].K().convertTo(K, CV_32F);
            K(0, 0) *= swa;
            K(0, 2) *= swa;
            K(1, 1) *= swa;
            K(1, 2) *= swa;
            const cv::Mat& R = calibration.cameraParameters[i].R;
            const cv::Mat& image = calibration.images[i];
            cv::Mat expectedImage, expectedMask;
            EXPECT_EQ(out.corners[i],
                      direct->warp(image, K, R, cv::INTER_LINEAR, cv::BORDER_REFLECT, expectedImage));
            // Nearest-neighbour sampling with a constant zero border keeps the mask binary and
            // marks only pixels that come from inside the source. The image above uses a reflected
            // border instead, so its own pixels can't show where the source ends.
            direct->warp(cv::Mat(image.size(), CV_8U, cv::Scalar::all(255)), K, R, cv::INTER_NEAREST,
                         cv::BORDER_CONSTANT, expectedMask);
            // A maximum difference of 0 means equality in every pixel. cv::norm also throws on
            // differing sizes or types, so a wrong layout can't pass here.
            EXPECT_EQ(cv::norm(out.images_warped[i], expectedImage, cv::NORM_INF), 0) << "camera " << i;
            EXPECT_EQ(cv::norm(out.masks_warped[i], expectedMask, cv::NORM_INF), 0) << "camera " << i;
            EXPECT_EQ(out.sizes[i], out.images_warped[i].size());
            EXPECT_EQ(out.masks_warped[i].size(), out.sizes[i]);
            EXPECT_EQ(out.masks_warped[i].type(), CV_8UC1);
            EXPECT_TRUE(onlyZeroAnd255(out.masks_warped[i]));
            EXPECT_GT(cv::countNonZero(out.masks_warped[i]), 0);
            EXPECT_EQ(out.images_warped_temp[i].size(), out.sizes[i]);
            EXPECT_EQ(out.images_warped_temp[i].type(), CV_32FC3);
            // The float copy keeps the 8-bit value range: a channel value of 200 must become
            // 200.0, not a fraction of 1.
            EXPECT_EQ(
                cv::norm(out.images_warped_temp[i], cv::Mat_<cv::Vec3f>(out.images_warped[i]), cv::NORM_INF),
                0);
        }
    }
}

// Compares only the layout, through warpRoi, so no reference pixels are needed.
TEST(WarpImages, WarpsAtTheSeamScaleFocalLength) {
    // The same layout must come from a warper built directly at warped_image_scale * seam_work_aspect with
    // the intrinsics scaled by the aspect.
    struct Case {
        float warped_image_scale;
        double seam_work_aspect;
    };
    const CalibrationPass& calibration = sharedCalibratedRig().calibration;
    // The first case needs a warper scale of 900 * 0.5 = 450; leaving the aspect out of either the
    // scale or the intrinsics would change corners and sizes. With the aspect at 1.0, the
    // calibrated scale must pass through unchanged.
    for (const Case& c : {Case{900.f, 0.5}, Case{calibration.warped_image_scale, 1.0}}) {
        SCOPED_TRACE(c.seam_work_aspect);
        WarpOutputs out(3);
        cv::Ptr<cv::WarperCreator> creator;
        ASSERT_EQ(warp("plane", c.warped_image_scale, c.seam_work_aspect, out, creator), kStageOk);
        const cv::Ptr<cv::detail::RotationWarper> direct =
            cv::PlaneWarper().create(static_cast<float>(c.warped_image_scale * c.seam_work_aspect));
        for (size_t i = 0; i < 3; ++i) {
            cv::Mat_<float> K;
            calibration.cameraParameters[i].K().convertTo(K, CV_32F);
            K(0, 0) *= static_cast<float>(c.seam_work_aspect);
            K(0, 2) *= static_cast<float>(c.seam_work_aspect);
            K(1, 1) *= static_cast<float>(c.seam_work_aspect);
            K(1, 2) *= static_cast<float>(c.seam_work_aspect);
            const cv::Rect roi =
                direct->warpRoi(calibration.images[i].size(), K, calibration.cameraParameters[i].R);
            EXPECT_EQ(out.corners[i], roi.tl());
            EXPECT_EQ(out.sizes[i], roi.size());
        }
    }
}

// Projection names are case-sensitive, so "Plane" is refused although "plane" is known. The third
// case has a valid name but two output entries for three images.
TEST(WarpImages, RefusesAnUnknownProjection) {
    struct Case {
        std::string type;
        size_t entries;
    };
    for (const Case& c : {Case{"Plane", 3}, Case{"panini", 3}, Case{"plane", 2}}) {
        SCOPED_TRACE(c.type);
        WarpOutputs out(c.entries);
        // Starts out non-null so that the check below can tell that an unknown name clears the
        // creator, rather than leaving the old one in place.
        cv::Ptr<cv::WarperCreator> creator = cv::makePtr<cv::SphericalWarper>();
        EXPECT_EQ(warp(c.type, 300.f, 1.0, out, creator), kStageRefused);
        EXPECT_EQ(static_cast<bool>(creator), c.type == "plane");
        EXPECT_TRUE(out.images_warped[0].empty());
    }
}

TEST(WarpImages, RefusesACameraThatWouldWarpToAnUnboundedImage) {
    // A camera turned so that its far edge looks almost along the projection plane: its plane image would
    // be enormous, and trying to allocate it is what a bad estimate used to end in.
    const CalibrationPass& calibration = sharedCalibratedRig().calibration;
    std::vector<cv::Mat> images = calibration.images;
    std::vector<cv::detail::CameraParams> cameras = calibration.cameraParameters;
    cv::Mat turn;
    // The images are at seam scale, so the focal length is scaled too before the half view angle
    // is taken from half the width.
    const double halfView =
        std::atan(0.5 * images[1].cols / (cameras[1].focal * calibration.seam_work_aspect));
    // Turning about the vertical axis by this much puts the far edge 0.002 rad short of 90 degrees
    // from the plane's normal. Its tangent is about 500, so that edge lands some 500 focal lengths
    // out.
    cv::Rodrigues(cv::Vec3d(0, CV_PI / 2 - halfView - 0.002, 0), turn);
    // Writes into this test's own matrix: copying a CameraParams clones its R, so the shared rig
    // keeps its rotation.
    turn.convertTo(cameras[1].R, CV_32F);
    WarpOutputs out(3);
    WarpImages stage(3, "plane", calibration.warped_image_scale, calibration.seam_work_aspect);
    testing::internal::CaptureStderr();
    EXPECT_EQ(stage.warp_images(out.corners, out.masks_warped, out.images_warped, out.sizes, images, cameras,
                                out.images_warped_temp),
              kStageRefused);
    // The message counts cameras from one, so index 1 is reported as camera 2.
    EXPECT_NE(testing::internal::GetCapturedStderr().find("Camera 2 would warp to"), std::string::npos);
}
