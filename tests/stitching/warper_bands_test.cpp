// Bounds and maps worked out in bands of rows side by side must be the warper's own, to the bit, for every
// projection a setting can name: the panorama's pixels come from them.
#include "stitching/warper_bands.h"

#include <gtest/gtest.h>

#include <limits>
#include <opencv2/calib3d.hpp>
#include <string>

#include "image_fidelity.h"
#include "stitching/warp_images.h"

TEST(WarperBands, BoundsAndMapsAreTheWarpersOwnForEveryProjection) {
    const cv::Size frame(321, 239);  // odd sizes, so the bands split unevenly
    const float focal = 300;
    const cv::Mat K = (cv::Mat_<float>(3, 3) << focal, 0, 160.5f, 0, focal * 1.01f, 119.f, 0, 0, 1);
    for (const char* type : kWarpTypes) {
        for (double turn : {-0.7, 0.0, 0.45}) {
            SCOPED_TRACE(std::string(type) + ", turned by " + std::to_string(turn));
            cv::Mat R, rotation = (cv::Mat_<double>(3, 1) << 0.03, turn, -0.02);
            cv::Rodrigues(rotation, R);
            R.convertTo(R, CV_32F);
            cv::Ptr<cv::detail::RotationWarper> warper = createWarperCreator(type)->create(focal);
            cv::Mat expectedX, expectedY, x, y;
            const cv::Rect expectedMaps = warper->buildMaps(frame, K, R, expectedX, expectedY);
            EXPECT_EQ(warpRoiInBands(*warper, frame, K, R), warper->warpRoi(frame, K, R));
            EXPECT_EQ(buildMapsInBands(*warper, frame, K, R, x, y), expectedMaps);
            EXPECT_TRUE(identical(x, expectedX));
            EXPECT_TRUE(identical(y, expectedY));
        }
    }
}

// A camera no rig can have (a projection scale in the billions, a rotation of NaNs, as a calibration of three
// copies of one view can leave) is refused before its bounds become integers, for every projection.
TEST(WarperBands, AFrameCarriedBeyondAnyPanoramaIsRefusedBeforeItsBoundsBecomeIntegers) {
    const cv::Size frame(64, 48);
    const float focal = 60;
    const cv::Mat K = (cv::Mat_<float>(3, 3) << focal, 0, 32, 0, focal, 24, 0, 0, 1);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        const char* name;
        float scale;
        cv::Mat R;
    };
    const Case cases[] = {
        {"a scale in the billions", 1e10f, cv::Mat::eye(3, 3, CV_32F)},
        {"a rotation of NaNs", focal, cv::Mat(3, 3, CV_32F, cv::Scalar(nan))},
    };
    for (const char* type : kWarpTypes) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(type) + ", " + c.name);
            cv::Ptr<cv::detail::RotationWarper> warper = createWarperCreator(type)->create(c.scale);
            cv::Mat x, y;
            EXPECT_THROW(warpRoiInBands(*warper, frame, K, c.R), DegenerateProjection);
            EXPECT_THROW(buildMapsInBands(*warper, frame, K, c.R, x, y), DegenerateProjection);
        }
    }
}
