// Feature finding: the work and seam scales, the layout of its outputs, the grid finder and its refusals.
#include "stitching/find_features.h"

#include <gtest/gtest.h>

#include "synthetic_rig.h"

namespace {

// Holds what the feature stage writes, so that a test can size the outputs, run the stage once and
// inspect them afterwards. The entry count is chosen apart from the number of frames, which lets
// tests pass one entry too many or too few. Both scales start at 1, a value the stage can also
// produce, so a test that must notice a write sets another value first.
struct Outputs {
    explicit Outputs(size_t n) : features(n), images(n), full_image_sizes(n) {}
    std::vector<cv::detail::ImageFeatures> features;
    std::vector<cv::Mat> images;
    std::vector<cv::Size> full_image_sizes;
    double work_scale = 1, seam_work_aspect = 1;

    int run(FindFeatures& stage, std::vector<cv::Mat>& frames) {
        return stage.find_features(frames, features, images, full_image_sizes, work_scale, seam_work_aspect);
    }
};

}  // namespace

TEST(FindFeatures, ScalesFollowTheFirstFramesArea) {
    struct Case {
        cv::Size frame;
        std::string type;
        double work_megapix, seam_megapix;
        double work_scale, seam_scale, seam_work_aspect;
    };
    // A scale is sqrt(megapixels * 1e6 / frame area), capped at 1, and the aspect is seam scale
    // over work scale. For 1280x720, 921600 pixels: sqrt(600000 / 921600) = 0.8069, sqrt(100000 /
    // 921600) = 0.3294, and their ratio is 0.4082. A work size of -1 keeps the full frame.
    const Case cases[] = {
        {{640, 480}, "orb", 0.6, 0.1, 1.0, 0.5705, 0.5705},
        {{1280, 720}, "surf", 0.6, 0.1, 0.8069, 0.3294, 0.4082},
        {{640, 480}, "orb", -1.0, 0.1, 1.0, 0.5705, 0.5705},
        {{320, 240}, "orb", 0.6, 0.6, 1.0, 1.0, 1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.frame);
        std::vector<cv::Mat> frames{texturedImage(c.frame, 1)};
        Outputs out(1);
        FindFeatures stage(c.type, c.work_megapix, c.seam_megapix);
        ASSERT_EQ(out.run(stage, frames), kStageOk);
        EXPECT_NEAR(out.work_scale, c.work_scale, 1e-4);
        EXPECT_NEAR(out.seam_work_aspect, c.seam_work_aspect, 1e-4);
        const cv::Size seam(cvRound(c.frame.width * c.seam_scale), cvRound(c.frame.height * c.seam_scale));
        // The norm is the length of the size difference: one pixel off in both directions (1.41)
        // passes, two in one direction fails.
        EXPECT_LE(cv::norm(cv::Point(out.images[0].size() - seam)), 1.5);
        EXPECT_EQ(out.features[0].img_size,
                  cv::Size(cvRound(c.frame.width * c.work_scale), cvRound(c.frame.height * c.work_scale)));
        EXPECT_FALSE(out.features[0].keypoints.empty());
    }
}

TEST(FindFeatures, EveryFrameGetsItsIndexSizeAndOwnSeamImage) {
    // A later, larger frame is reduced by the first frame's factors, not to the first frame's size.
    std::vector<cv::Mat> frames{texturedImage({640, 480}, 1), texturedImage({640, 480}, 2),
                                texturedImage({800, 600}, 3)};
    Outputs out(4);
    // The first frame sets the seam scale to sqrt(50000 / 307200) = 0.4034, so the 800 pixel wide
    // frame must come out about 323 wide, not 258 like the others.
    FindFeatures stage("orb", 0.1, 0.05);
    ASSERT_EQ(out.run(stage, frames), kStageOk);
    const cv::Mat seamBefore = out.images[1].clone();
    frames[1].setTo(cv::Scalar::all(0));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(out.features[i].img_idx, i);
        EXPECT_EQ(out.full_image_sizes[i], frames[i].size());
        EXPECT_NEAR(out.images[i].cols, frames[i].cols * out.work_scale * out.seam_work_aspect, 1.0);
        EXPECT_EQ(out.features[i].keypoints.size(), static_cast<size_t>(out.features[i].descriptors.rows));
    }
    EXPECT_EQ(cv::norm(out.images[1], seamBefore, cv::NORM_INF), 0)
        << "seam image shares the caller's pixels";
    EXPECT_TRUE(out.images[3].empty()) << "an entry beyond the frame set was written";
}

TEST(FindFeatures, OrbSpreadsItsFeaturesOverThreeCells) {
    std::vector<cv::Mat> frames{texturedImage({900, 300}, 4)};
    Outputs out(1);
    FindFeatures stage("orb", 1.0, 0.1);
    ASSERT_EQ(out.run(stage, frames), kStageOk);
    const std::vector<cv::KeyPoint>& points = out.features[0].keypoints;
    EXPECT_LE(points.size(), 1500u);
    int perCell[3] = {0, 0, 0};
    for (const cv::KeyPoint& p : points) {
        // The frame is below one megapixel and keeps its size, so keypoints are in frame pixels.
        // The check also keeps x under 900, and with it the cell index below within 0 to 2.
        ASSERT_TRUE(cv::Rect2f(0, 0, 900, 300).contains(p.pt));
        ++perCell[static_cast<int>(p.pt.x) / 300];
    }
    for (int cell : perCell) EXPECT_GT(cell, 300) << "features of a cell lost";
    for (int cell : perCell) EXPECT_LE(cell, 500) << "a cell took more than its share";
    EXPECT_EQ(out.features[0].descriptors.cols, 32);
}

TEST(FindFeatures, RefusesWhatItCannotWorkWith) {
    struct Case {
        std::string type;
        size_t outputEntries;
    };
    for (const Case& c : {Case{"sift", 2}, Case{"", 2}, Case{"orb", 1}}) {
        SCOPED_TRACE(c.type);
        std::vector<cv::Mat> frames{texturedImage({320, 240}, 1), texturedImage({320, 240}, 2)};
        Outputs out(c.outputEntries);
        // These frames would give a work scale of 1, the starting value, so only a different
        // number shows that a refusal leaves it alone.
        out.work_scale = 0.25;
        FindFeatures stage(c.type, 0.6, 0.1);
        EXPECT_EQ(out.run(stage, frames), kStageRefused);
        EXPECT_EQ(out.work_scale, 0.25);
        EXPECT_TRUE(out.images[0].empty());
    }
}
