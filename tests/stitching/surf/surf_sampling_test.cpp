// The sampling steps underneath the descriptor and the orientation, checked against independent references.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/imgproc.hpp>

#include "stitching/surf/OrientedPatch.h"
#include "stitching/surf/Surf.h"
#include "surf_test_images.h"

namespace {

// The one-pass resampler must give what OpenCV's rotated bilinear warp followed by an area resize gives,
// up to a common scale (the warp rounds coordinates to 1/32 pixel, hence the tolerance).
TEST(SurfSampling, OrientedPatchEqualsWarpThenAreaResize) {
    struct Case {
        const char* name;
        cv::Point2f centre;
        double degrees;
        int window;
    };
    const Case cases[] = {
        {"upright, inside", {100.3f, 90.6f}, 0, 42},
        {"turned, inside", {120.5f, 110.2f}, 33, 63},
        {"quarter turn", {80.f, 100.f}, 90, 50},
        {"turned, crossing the border", {12.f, 150.f}, 200, 88},
        {"window wider than the image", {60.f, 60.f}, 300, 260},
    };
    cv::Mat image;
    surftest::texturedImage({240, 200}).convertTo(image, CV_32F);
    for (const Case& c : cases) {
        const double angle = c.degrees * CV_PI / 180.0;
        float patch[surf::kPatchSide][surf::kPatchSide];
        surf::sampleOrientedPatch(image, c.centre, angle, c.window, patch);

        const double cs = std::cos(angle), sn = std::sin(angle), half = (c.window - 1) * 0.5;
        const cv::Matx23d windowToImage(cs, -sn, c.centre.x - half * cs + half * sn, sn, cs,
                                        c.centre.y - half * sn - half * cs);
        cv::Mat windowPixels, reference;
        cv::warpAffine(image, windowPixels, windowToImage, cv::Size(c.window, c.window),
                       cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
        cv::resize(windowPixels, reference, cv::Size(surf::kPatchSide, surf::kPatchSide), 0, 0,
                   cv::INTER_AREA);
        const double cellArea = std::pow(double(c.window) / surf::kPatchSide, 2);
        double worst = 0;
        for (int r = 0; r < surf::kPatchSide; ++r)
            for (int k = 0; k < surf::kPatchSide; ++k)
                worst = std::max(worst, std::abs(patch[r][k] / cellArea - reference.at<float>(r, k)));
        EXPECT_LT(worst, 0.5) << c.name;
    }
}

// On a linear ramp every wavelet points up the slope, so the keypoint angle is the slope's direction, in
// degrees with y pointing down.
TEST(SurfSampling, OrientationPointsUpTheIntensitySlope) {
    const auto surf = Surf::create();
    for (const double degrees : {0.0, 30.0, 90.0, 135.0, 200.0, 270.0, 315.0}) {
        const double a = degrees * CV_PI / 180.0;
        cv::Mat ramp(201, 201, CV_32F);
        for (int y = 0; y < ramp.rows; ++y)
            for (int x = 0; x < ramp.cols; ++x)
                ramp.at<float>(y, x) =
                    static_cast<float>(128 + 0.6 * ((x - 100) * std::cos(a) + (y - 100) * std::sin(a)));
        cv::Mat image;
        ramp.convertTo(image, CV_8U);
        std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(100.f, 100.f, 21.f)};
        cv::Mat descriptors;
        surf->compute(image, keypoints, descriptors);
        ASSERT_EQ(keypoints.size(), 1u) << degrees;
        const double difference = std::fmod(std::abs(keypoints[0].angle - degrees), 360.0);
        EXPECT_LT(std::min(difference, 360.0 - difference), 1.0) << degrees << " gave " << keypoints[0].angle;
    }
}

}  // namespace

namespace {

float patchMean(const float patch[surf::kPatchSide][surf::kPatchSide]) {
    double sum = 0;
    for (int r = 0; r < surf::kPatchSide; ++r)
        for (int c = 0; c < surf::kPatchSide; ++c) sum += patch[r][c];
    return static_cast<float>(sum / (surf::kPatchSide * surf::kPatchSide));
}

// Mean absolute difference between two patches after scaling each to a mean of 1.
float normalisedDifference(const float a[surf::kPatchSide][surf::kPatchSide],
                           const float b[surf::kPatchSide][surf::kPatchSide]) {
    const float ma = patchMean(a), mb = patchMean(b);
    double sum = 0;
    for (int r = 0; r < surf::kPatchSide; ++r)
        for (int c = 0; c < surf::kPatchSide; ++c) sum += std::abs(a[r][c] / ma - b[r][c] / mb);
    return static_cast<float>(sum / (surf::kPatchSide * surf::kPatchSide));
}

// Large keypoints are resampled from a halved (or further reduced) copy of the image; the patch must show
// the same image area as at full resolution. The coarse level widens each cell's footprint a little, which
// changes cells by 1.0-2.2 % on average on this texture (measured); coordinates half a coarse pixel off
// change them by 2.7 % or more.
TEST(SurfSampling, CoarseLevelsShowTheSameArea) {
    const cv::Mat image = surftest::texturedImage({800, 800});
    cv::Mat full;
    image.convertTo(full, CV_32F);
    const surf::SamplingPyramid pyramid(image, 30.f);
    for (const float s : {9.f, 17.f, 30.f}) {
        const cv::Point2f centre(401.3f, 398.6f);
        const double angle = 0.7;
        float reference[surf::kPatchSide][surf::kPatchSide], coarse[surf::kPatchSide][surf::kPatchSide];
        surf::sampleOrientedPatch(full, centre, angle, static_cast<int>(surf::kPatchSide * s), reference);
        pyramid.sample(centre, angle, s, coarse);
        EXPECT_LT(normalisedDifference(reference, coarse), 0.026f) << s;
    }
}

}  // namespace
