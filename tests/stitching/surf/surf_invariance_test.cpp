// Geometric and photometric behaviour of the detector and descriptor on generated images.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "match_share.h"
#include "stitching/surf/Surf.h"
#include "surf_test_images.h"

namespace {

using surftest::mapped;

std::vector<cv::KeyPoint> detect(const cv::Ptr<Surf>& surf, const cv::Mat& image) {
    std::vector<cv::KeyPoint> keypoints;
    surf->detect(image, keypoints);
    return keypoints;
}

double angleDifference(double a, double b) {
    const double d = std::fmod(std::abs(a - b), 360.0);
    return std::min(d, 360.0 - d);
}

// Share of the keypoints of `a` that land inside `b` (away from its border) and find a keypoint of `b` at
// the mapped position (within `tolerance` px) with a size that matches after the scale change.
double repeatability(const std::vector<cv::KeyPoint>& a, const std::vector<cv::KeyPoint>& b,
                     const cv::Matx33d& aToB, double scale, cv::Size sizeB, double tolerance = 2.5) {
    const float border = 30.f;
    int expected = 0, repeated = 0;
    for (const auto& kp : a) {
        const cv::Point2f p = mapped(aToB, kp.pt);
        if (p.x < border || p.y < border || p.x > sizeB.width - border || p.y > sizeB.height - border)
            continue;
        ++expected;
        for (const auto& other : b) {
            const double sizeRatio = other.size / (kp.size * scale);
            if (cv::norm(other.pt - p) < tolerance && sizeRatio > 0.7 && sizeRatio < 1.4) {
                ++repeated;
                break;
            }
        }
    }
    return expected ? double(repeated) / expected : 0.0;
}

// A dark cross on white has the symmetry of the square: the detector must find the centre blob and four
// equal corner blobs, no more. Positions, sizes and responses pin down the filter layout and the grid.
TEST(SurfDetector, FindsTheFiveSymmetricBlobsOfACross) {
    cv::Mat image(100, 100, CV_8UC1, cv::Scalar(255));
    cv::line(image, {30, 50}, {69, 50}, cv::Scalar(100), 3);
    cv::line(image, {50, 30}, {50, 69}, cv::Scalar(100), 3);
    const auto keypoints = detect(Surf::create(8000, 3, 4), image);
    ASSERT_EQ(keypoints.size(), 5u);

    const cv::KeyPoint& centre = keypoints[0];
    EXPECT_NEAR(centre.pt.x, 50.0, 0.01);
    EXPECT_NEAR(centre.pt.y, 50.0, 0.01);
    EXPECT_EQ(centre.size, 17.f);
    EXPECT_EQ(centre.class_id, 1);  // dark blob on a bright background
    EXPECT_NEAR(centre.response, 1.90e4, 0.01e4);
    for (size_t k = 1; k < keypoints.size(); ++k) {
        const cv::KeyPoint& corner = keypoints[k];
        EXPECT_NEAR(std::abs(corner.pt.x - 50.0), 7.93, 0.05) << k;
        EXPECT_NEAR(std::abs(corner.pt.y - 50.0), 7.93, 0.05) << k;
        EXPECT_EQ(corner.size, 21.f) << k;
        EXPECT_EQ(corner.class_id, -1) << k;
        EXPECT_NEAR(corner.response, keypoints[1].response, 1e-6 * keypoints[1].response) << k;
    }
}

// A quarter turn maps the sample grid onto itself, so the very same keypoints must come back with their
// angles turned by 90 degrees.
TEST(SurfDetector, QuarterTurnGivesTheSameKeypointsTurned) {
    const cv::Mat image = surftest::texturedImage({320, 240});
    cv::Mat turned;
    cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
    const auto surf = Surf::create();
    const auto original = detect(surf, image);
    const auto rotated = detect(surf, turned);
    ASSERT_GT(original.size(), 200u);
    // Pixel (x, y) goes to (rows - 1 - y, x).
    const cv::Matx33d toTurned(0, -1, image.rows - 1, 1, 0, 0, 0, 0, 1);
    int same = 0, turnedBy90 = 0;
    for (const auto& kp : original) {
        const cv::Point2f p = mapped(toTurned, kp.pt);
        for (const auto& other : rotated) {
            if (cv::norm(other.pt - p) < 0.5 && other.size == kp.size && other.class_id == kp.class_id) {
                ++same;
                if (angleDifference(other.angle, kp.angle + 90) < 2) ++turnedBy90;
                break;
            }
        }
    }
    EXPECT_EQ(original.size(), rotated.size());
    EXPECT_GE(same, 0.99 * original.size());
    EXPECT_GE(turnedBy90, 0.95 * same);
}

// Keypoints of a textured view must largely reappear after rotation, scaling and a brightness change.
// Bounds lie about 0.1 below the rates measured on this texture (0.71-0.99), far above what a broken
// filter layout, interpolation or threshold scale gives (below 0.3).
TEST(SurfDetector, KeypointsRepeatUnderRotationScaleAndBrightness) {
    struct Case {
        const char* name;
        double degrees, scale, gain, offset, minRepeatability;
    };
    const Case cases[] = {
        {"rotate 30", 30, 1.0, 1.0, 0, 0.65},
        {"scale 0.7", 0, 0.7, 1.0, 0, 0.7},
        {"darker and offset", 0, 1.0, 0.8, 15, 0.9},
        {"rotate 30, scale 0.7, brighter", 30, 0.7, 1.1, 5, 0.6},
    };
    const cv::Mat image = surftest::texturedImage({480, 360});
    const auto surf = Surf::create();
    const auto original = detect(surf, image);
    for (const Case& c : cases) {
        const cv::Matx33d h = surftest::rotationAbout(image.size(), image.size(), c.degrees, c.scale);
        cv::Mat view = surftest::warped(image, h, image.size());
        view.convertTo(view, CV_8U, c.gain, c.offset);
        // Measured from the transformed view: its keypoints all have a counterpart scale in the original.
        const double rate = repeatability(detect(surf, view), original, h.inv(), 1.0 / c.scale, image.size());
        EXPECT_GT(rate, c.minRepeatability) << c.name;
        RecordProperty(c.name, std::to_string(rate));
    }
}

// Ratio-test matches between a view and its known transform must mostly be right; the upright variant
// must cope with a small rotation and fail at a large one, which shows that the orientation is applied.
TEST(SurfDescriptor, RatioTestMatchesFollowTheTrueHomography) {
    struct Case {
        const char* name;
        bool upright;
        double degrees, scale, perspective;
        double minCorrect, maxCorrect;
    };
    const Case cases[] = {
        {"rotate 30", false, 30, 1.0, 0, 0.8, 1.0},
        {"rotate 30, scale 0.7", false, 30, 0.7, 0, 0.8, 1.0},
        {"perspective", false, 10, 0.9, 2e-4, 0.8, 1.0},
        {"upright, rotate 10", true, 10, 1.0, 0, 0.8, 1.0},
        {"upright, rotate 30", true, 30, 1.0, 0, 0.0, 0.3},
    };
    const cv::Mat image = surftest::texturedImage({480, 360});
    for (const Case& c : cases) {
        cv::Matx33d h = surftest::rotationAbout(image.size(), image.size(), c.degrees, c.scale);
        h = cv::Matx33d(1, 0, 0, 0, 1, 0, c.perspective, 0, 1) * h;
        const cv::Mat view = surftest::warped(image, h, image.size());
        const surftest::MatchShare matches =
            surftest::ratioTestMatchShare(Surf::create(300, 3, 4, true, c.upright), image, view, h);
        const int accepted = matches.accepted;
        const double share = matches.share();
        EXPECT_GE(share, c.minCorrect) << c.name << " (" << accepted << " matches)";
        EXPECT_LE(share, c.maxCorrect) << c.name << " (" << accepted << " matches)";
        if (c.minCorrect > 0) {
            EXPECT_GT(accepted, 100) << c.name;
        }
        RecordProperty(c.name, std::to_string(share) + " of " + std::to_string(accepted));
    }
}

// Describing the same points after I' = a I + b must give nearly the same vectors. A few points with no
// clear dominant direction may turn on 8-bit rounding noise (measured: 94 % within 0.1).
TEST(SurfDescriptor, IgnoresAffineBrightnessChange) {
    const cv::Mat image = surftest::texturedImage({320, 240});
    const auto surf = Surf::create();
    std::vector<cv::KeyPoint> keypoints = detect(surf, image);
    cv::Mat original, changed, brighter;
    surf->compute(image, keypoints, original);
    image.convertTo(brighter, CV_8U, 1.05, 8);
    std::vector<cv::KeyPoint> same = keypoints;
    surf->compute(brighter, same, changed);
    ASSERT_EQ(original.rows, changed.rows);
    int close = 0;
    for (int r = 0; r < original.rows; ++r)
        if (cv::norm(original.row(r), changed.row(r)) < 0.1) ++close;
    EXPECT_GE(close, 0.9 * original.rows);
}

}  // namespace
