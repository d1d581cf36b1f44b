// The detector as a cv::Feature2D: output contract, options, input handling and the stitching matcher.
#include <gtest/gtest.h>

#include <cmath>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/matchers.hpp>
#include <thread>

#include "stitching/surf/HessianDetector.h"
#include "stitching/surf/IntegralImage.h"
#include "stitching/surf/Surf.h"
#include "surf_test_images.h"

namespace {

// Row k of descriptors belongs to keypoint k.
struct Features {
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
};

Features run(const cv::Ptr<Surf>& surf, cv::InputArray image, cv::InputArray mask = cv::noArray()) {
    Features f;
    surf->detectAndCompute(image, mask, f.keypoints, f.descriptors);
    return f;
}

// Floats are compared exactly on purpose: the tests using this claim identical results, not close
// ones.
bool sameKeypoint(const cv::KeyPoint& a, const cv::KeyPoint& b) {
    return a.pt == b.pt && a.size == b.size && a.angle == b.angle && a.response == b.response &&
           a.octave == b.octave && a.class_id == b.class_id;
}

// The sizes are asserted first because the loop indexes both lists and cv::norm throws on matrices
// of different size. A failed ASSERT leaves this helper but not the calling test, which carries on
// with its next line.
void expectIdentical(const Features& a, const Features& b, const std::string& what) {
    ASSERT_EQ(a.keypoints.size(), b.keypoints.size()) << what;
    for (size_t k = 0; k < a.keypoints.size(); ++k)
        ASSERT_TRUE(sameKeypoint(a.keypoints[k], b.keypoints[k])) << what << ", keypoint " << k;
    ASSERT_EQ(a.descriptors.size(), b.descriptors.size()) << what;
    EXPECT_EQ(cv::norm(a.descriptors, b.descriptors, cv::NORM_INF), 0.0) << what;
}

class SurfFeature : public ::testing::Test {
  protected:
    // Built once for the whole suite and shared, so tests must treat it as read-only.
    static void SetUpTestSuite() { texture_ = surftest::texturedImage({320, 240}); }
    static cv::Mat texture_;
};
cv::Mat SurfFeature::texture_;

TEST_F(SurfFeature, DescriptorsAreUnitLengthRowsWithValidKeypointFields) {
    struct Case {
        bool extended, upright;
        int length;
    };
    // The extended flag alone decides the length, 128 or 64; upright leaves it unchanged. The
    // arguments 300 and 3 come back below as bounds: responses above 300 and octaves 0 to 2.
    for (const Case c : {Case{true, false, 128}, Case{false, false, 64}, Case{true, true, 128}}) {
        const auto surf = Surf::create(300, 3, 4, c.extended, c.upright);
        EXPECT_EQ(surf->descriptorSize(), c.length);
        EXPECT_EQ(surf->descriptorType(), CV_32F);
        EXPECT_EQ(surf->defaultNorm(), cv::NORM_L2);
        const Features f = run(surf, texture_);
        ASSERT_GT(f.keypoints.size(), 100u);
        ASSERT_EQ(f.descriptors.rows, static_cast<int>(f.keypoints.size()));
        ASSERT_EQ(f.descriptors.cols, c.length);
        ASSERT_EQ(f.descriptors.type(), CV_32F);
        // Rejects NaN and infinity before the row norms are looked at.
        EXPECT_TRUE(cv::checkRange(f.descriptors));
        for (int r = 0; r < f.descriptors.rows; ++r)
            ASSERT_NEAR(cv::norm(f.descriptors.row(r)), 1.0, 1e-4) << "row " << r;
        for (const auto& kp : f.keypoints) {
            ASSERT_GE(kp.size, 9.f);
            ASSERT_TRUE(kp.class_id >= -1 && kp.class_id <= 1);
            ASSERT_GE(kp.angle, 0.f);
            ASSERT_LT(kp.angle, 360.f);
            // Upright descriptors skip orientation, so the angle must be exactly 0 and not just
            // within the range above.
            if (c.upright) {
                ASSERT_EQ(kp.angle, 0.f);
            }
            ASSERT_GT(kp.response, 300.f);
            ASSERT_TRUE(kp.octave >= 0 && kp.octave < 3);
        }
        // Keypoints come strongest first; equal responses are allowed.
        for (size_t k = 1; k < f.keypoints.size(); ++k)
            ASSERT_GE(f.keypoints[k - 1].response, f.keypoints[k].response);
    }
}

TEST_F(SurfFeature, RaisingTheThresholdOnlyRemovesKeypoints) {
    const auto loose = run(Surf::create(300), texture_).keypoints;
    const auto strict = run(Surf::create(1500), texture_).keypoints;
    ASSERT_LT(strict.size(), loose.size());
    // Each keypoint above 1500 must also appear at 300 with all fields equal, so the threshold
    // filters keypoints without shifting them.
    for (const auto& kp : strict) {
        const bool found = std::any_of(loose.begin(), loose.end(),
                                       [&](const cv::KeyPoint& other) { return sameKeypoint(kp, other); });
        ASSERT_TRUE(found) << kp.pt;
    }
}

// Stitching runs must not depend on how many threads the machine has.
TEST_F(SurfFeature, ResultsAreIdenticalAcrossRunsAndThreadCounts) {
    const auto surf = Surf::create();
    // The thread count is a setting of the whole process, so it is remembered here and put back at
    // the end for later tests. A mismatch inside expectIdentical does not skip that, as its
    // ASSERTs return from the helper alone.
    const int threads = cv::getNumThreads();
    const Features first = run(surf, texture_);
    expectIdentical(first, run(surf, texture_), "second run");
    for (int n : {1, 3}) {
        cv::setNumThreads(n);
        expectIdentical(first, run(surf, texture_), std::to_string(n) + " threads");
    }
    cv::setNumThreads(threads);
}

// One detector object may serve several threads at once (its scratch buffers are per thread).
TEST_F(SurfFeature, ConcurrentCallsOnOneObjectGiveTheSequentialResults) {
    const auto surf = Surf::create();
    std::vector<cv::Mat> images;
    // Four seeds give four different pictures, so results mixed up between threads would show.
    for (unsigned seed = 1; seed <= 4; ++seed) images.push_back(surftest::texturedImage({240, 180}, seed));
    // concurrent gets its full size up front: each thread then writes its own element and the
    // vector never reallocates under them.
    std::vector<Features> sequential, concurrent(images.size());
    for (const auto& image : images) sequential.push_back(run(surf, image));
    std::vector<std::thread> threads;
    for (size_t i = 0; i < images.size(); ++i)
        threads.emplace_back([&, i] { concurrent[i] = run(surf, images[i]); });
    // Joining comes before the comparison, as the threads write into concurrent and use surf and
    // images by reference.
    for (auto& t : threads) t.join();
    for (size_t i = 0; i < images.size(); ++i)
        expectIdentical(sequential[i], concurrent[i], "image " + std::to_string(i));
}

TEST_F(SurfFeature, ColourAndUMatInputGiveTheGrayResult) {
    const auto surf = Surf::create();
    const Features gray = run(surf, texture_);
    cv::Mat bgr, bgra;
    // The conversion copies the gray value into each colour channel. Weights that sum to one give
    // it back: 100 becomes 0.114 * 100 + 0.587 * 100 + 0.299 * 100 = 100, so exact equality can be
    // asked for.
    cv::cvtColor(texture_, bgr, cv::COLOR_GRAY2BGR);
    cv::cvtColor(texture_, bgra, cv::COLOR_GRAY2BGRA);
    expectIdentical(gray, run(surf, bgr), "BGR");
    expectIdentical(gray, run(surf, bgra), "BGRA");
    cv::UMat umat = bgr.getUMat(cv::ACCESS_READ);
    std::vector<cv::KeyPoint> keypoints;
    cv::UMat descriptors;
    surf->detectAndCompute(umat, cv::noArray(), keypoints, descriptors);
    // The clone gives the descriptors their own memory, independent of the temporary mapping of
    // the UMat.
    expectIdentical(gray, {keypoints, descriptors.getMat(cv::ACCESS_READ).clone()}, "UMat");
}

TEST_F(SurfFeature, KeepsOnlyKeypointsInsideTheMask) {
    const auto surf = Surf::create();
    cv::Mat mask = cv::Mat::zeros(texture_.size(), CV_8UC1);
    // For the 320 pixel wide texture the edge is 160: columns 0 to 159 are allowed, and a keypoint
    // may lie up to x = 161.5. The mask value 200 shows that nonzero is enough and 255 is not
    // required.
    const int edge = texture_.cols / 2;
    mask.colRange(0, edge).setTo(200);
    const Features all = run(surf, texture_);
    const Features masked = run(surf, texture_, mask);
    ASSERT_GT(masked.keypoints.size(), 20u);
    ASSERT_LT(masked.keypoints.size(), all.keypoints.size());
    EXPECT_EQ(masked.descriptors.rows, static_cast<int>(masked.keypoints.size()));
    // At least half of a keypoint's filter window lies inside the mask.
    for (const auto& kp : masked.keypoints) ASSERT_LT(kp.pt.x, edge + 1.5f) << kp.pt;
}

TEST_F(SurfFeature, EmptyAndTinyImagesGiveNoKeypoints) {
    const auto surf = Surf::create();
    // 500x3 is wide enough but has just three rows, so a check on area or width alone would not
    // catch it.
    for (const cv::Size size :
         {cv::Size(0, 0), cv::Size(1, 1), cv::Size(8, 8), cv::Size(30, 20), cv::Size(500, 3)}) {
        const cv::Mat image = size.area() ? surftest::texturedImage(size) : cv::Mat();
        // Both outputs start with stale content, so the test fails if an early return forgets to
        // clear them.
        std::vector<cv::KeyPoint> keypoints{cv::KeyPoint(1, 1, 20)};
        cv::Mat descriptors(3, 3, CV_32F);
        surf->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
        EXPECT_TRUE(keypoints.empty()) << size;
        EXPECT_TRUE(descriptors.empty()) << size;
    }
}

TEST_F(SurfFeature, RefusesUnsupportedInput) {
    const auto surf = Surf::create();
    std::vector<cv::KeyPoint> keypoints;
    cv::Mat descriptors;
    // The type is right but the size does not match the 320x240 texture.
    const cv::Mat wrongMask = cv::Mat::ones(10, 10, CV_8UC1);
    EXPECT_THROW(surf->detectAndCompute(cv::Mat(50, 50, CV_16UC1, cv::Scalar(1)), cv::noArray(), keypoints,
                                        descriptors),
                 cv::Exception);
    EXPECT_THROW(surf->detectAndCompute(cv::Mat(50, 50, CV_8UC2, cv::Scalar(1)), cv::noArray(), keypoints,
                                        descriptors),
                 cv::Exception);
    EXPECT_THROW(surf->detectAndCompute(texture_, wrongMask, keypoints, descriptors), cv::Exception);
    // Zero octaves or layers are refused at creation, before there is any image.
    EXPECT_THROW(Surf::create(300, 0, 4), cv::Exception);
    EXPECT_THROW(Surf::create(300, 3, 0), cv::Exception);
}

// compute() on detected keypoints reproduces detectAndCompute; unusable provided keypoints are removed
// together with their rows.
TEST_F(SurfFeature, DescribesProvidedKeypoints) {
    const auto surf = Surf::create();
    const Features detected = run(surf, texture_);
    Features provided;
    provided.keypoints = detected.keypoints;
    // A wrong angle on each keypoint proves that compute() finds the orientation again and does
    // not trust the one provided.
    for (auto& kp : provided.keypoints) kp.angle = 123.f;  // recomputed
    // Far outside the image and placed second, so its removal must close a gap in the middle and
    // keep the later keypoints in step with their rows. The one added at the end has size 0.
    provided.keypoints.insert(provided.keypoints.begin() + 1, cv::KeyPoint(-500.f, -500.f, 20.f));
    provided.keypoints.push_back(cv::KeyPoint(10.f, 10.f, 0.f));
    // compute() edits the keypoint list in place, which is why provided can be compared with
    // detected afterwards.
    surf->compute(texture_, provided.keypoints, provided.descriptors);
    expectIdentical(detected, provided, "compute");

    // Near the border the descriptor window repeats the edge pixels instead of losing the keypoint.
    std::vector<cv::KeyPoint> nearEdge{cv::KeyPoint(2.f, 2.f, 30.f)};
    cv::Mat descriptor;
    surf->compute(texture_, nearEdge, descriptor);
    ASSERT_EQ(descriptor.rows, 1);
    EXPECT_NEAR(cv::norm(descriptor), 1.0, 1e-4);
}

// Images too large for 32-bit sums use 64-bit ones; both must give the same keypoints.
TEST(SurfIntegral, WideSumsGiveTheSameKeypoints) {
    // The worst case is an all-white image, 255 per pixel. 2880 * 2880 * 255 = 2115072000 still
    // fits below 2147483647, while 2960 * 2960 * 255 = 2234208000 does not.
    EXPECT_FALSE(surf::needsWideSums({2880, 2880}));
    EXPECT_TRUE(surf::needsWideSums({2960, 2960}));
    const cv::Mat image = surftest::texturedImage({200, 160});
    const surf::HessianDetector detector(surf::DetectorSettings{});
    // The second argument forces wide sums on an image small enough for both kinds. Doubles hold
    // whole numbers of this size exactly, so the keypoints can be required to be equal.
    const cv::Mat narrow = surf::integralOf(image), wide = surf::integralOf(image, true);
    ASSERT_EQ(narrow.type(), CV_32S);
    ASSERT_EQ(wide.type(), CV_64F);
    const auto a = detector.detect(narrow, image.size()), b = detector.detect(wide, image.size());
    ASSERT_GT(a.size(), 20u);
    ASSERT_EQ(a.size(), b.size());
    for (size_t k = 0; k < a.size(); ++k) EXPECT_TRUE(sameKeypoint(a[k], b[k])) << k;
}

// The stitching stage hands the detector to OpenCV's feature finder and best-of-two matcher: two
// overlapping crops must come out related by their known offset.
TEST(SurfStitching, FeatureFinderAndMatcherRecoverTheOffsetOfTwoViews) {
    cv::Mat scene;
    cv::cvtColor(surftest::texturedImage({560, 240}), scene, cv::COLOR_GRAY2BGR);
    // The crops cover columns 0 to 319 and 240 to 559 of the scene, so they share 80 columns, and
    // a point at x in the left one lies at x - 240 in the right one.
    const int shift = 240;
    const cv::Mat left = scene(cv::Rect(0, 0, 320, 240)), right = scene(cv::Rect(shift, 0, 320, 240));
    const cv::Ptr<cv::Feature2D> finder = Surf::create(300, 3, 4, true, false, 3, 4);
    std::vector<cv::detail::ImageFeatures> features(2);
    cv::detail::computeImageFeatures(finder, left, features[0]);
    cv::detail::computeImageFeatures(finder, right.getUMat(cv::ACCESS_READ), features[1]);
    for (int i = 0; i < 2; ++i) {
        features[i].img_idx = i;
        ASSERT_GT(features[i].keypoints.size(), 100u);
        ASSERT_EQ(features[i].descriptors.rows, static_cast<int>(features[i].keypoints.size()));
    }
    // Fixes OpenCV's random generator for this thread, so that matching steps drawing from it do
    // not depend on the tests that ran before.
    cv::setRNGSeed(42);
    std::vector<cv::detail::MatchesInfo> pairwise;
    cv::detail::BestOf2NearestMatcher matcher(false, 0.3f);
    matcher(features, pairwise);
    matcher.collectGarbage();
    // The matcher fills an n by n table, row by row: with two images the pair (0, 1) sits at 0 * 2
    // + 1 = 1.
    const cv::detail::MatchesInfo& m = pairwise[1];  // image 0 to image 1
    // Must hold before H is converted to a fixed 3x3 matrix below, which an empty one cannot fill.
    ASSERT_FALSE(m.H.empty());
    EXPECT_GT(m.confidence, 2.0);
    EXPECT_GT(m.num_inliers, 50);
    const cv::Matx33d h = m.H;
    // OpenCV's matcher measures points from the image centres. Both crops have the same size, so a
    // pure shift is the same from the corner or the centre, and x = 200 must land near 200 - 240 =
    // -40, with y unchanged.
    const cv::Point2f mappedCentre = surftest::mapped(h, {200.f, 120.f});
    EXPECT_NEAR(mappedCentre.x, 200.f - shift, 1.0);
    EXPECT_NEAR(mappedCentre.y, 120.f, 1.0);
}

}  // namespace
