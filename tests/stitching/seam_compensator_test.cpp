// Exposure compensator types and seam finders: masks keep their layout, seams cut the overlaps.
#include "stitching/seam_compensator.h"

#include <gtest/gtest.h>

#include "calibration_fixture.h"
#include "stitching/warp_images.h"

namespace {

// The shared rig's seam-scale images warped afresh, with whole (uncut) masks.
struct Warped {
    // The shared calibration is const, so the warp works on its own vectors. Copying a vector of
    // cv::Mat copies headers and not pixels, which means seamImages still points at the rig's
    // pictures, while CameraParams copies its rotation and translation matrices.
    Warped() : corners(3), masks(3), images(3), sizes(3), temp(3) {
        const CalibrationPass& calibration = sharedCalibratedRig().calibration;
        std::vector<cv::Mat> seamImages = calibration.images;
        std::vector<cv::detail::CameraParams> cameras = calibration.cameraParameters;
        cv::Ptr<cv::WarperCreator> creator;
        WarpImages(3, "paniniA2B1", creator, calibration.warped_image_scale, calibration.seam_work_aspect)
            .warp_images(corners, masks, images, sizes, seamImages, cameras, temp);
    }
    std::vector<cv::Point> corners;
    std::vector<cv::Mat> masks, images;
    std::vector<cv::Size> sizes;
    std::vector<cv::Mat> temp;
};

// Pixels of the panorama claimed by more than one mask.
int overlapArea(const std::vector<cv::Point>& corners, const std::vector<cv::Mat>& masks) {
    // Grows a rectangle around the masks as they lie in the panorama, then counts claims per pixel
    // inside it. With corners (-50, 0) and (30, 0) and two full 100x80 masks, the rectangle is
    // (-50, 0, 180, 80), the masks share columns 30 to 49, and the result is 20 * 80 = 1600.
    cv::Rect all(corners[0], masks[0].size());
    for (size_t i = 1; i < masks.size(); ++i) all |= cv::Rect(corners[i], masks[i].size());
    cv::Mat count = cv::Mat::zeros(all.size(), CV_8U);
    for (size_t i = 0; i < masks.size(); ++i) {
        // Corners may be negative, so the rectangle's top left is subtracted to get a position
        // inside count. The result is a view: adding to area writes into count itself.
        cv::Mat area = count(cv::Rect(corners[i] - all.tl(), masks[i].size()));
        // The mask limits the addition to pixels this camera claims; the others keep their count.
        cv::add(area, cv::Scalar(1), area, masks[i]);
    }
    // A pixel claimed by three masks counts once, the same as one claimed by two.
    return cv::countNonZero(count > 1);
}

}  // namespace

TEST(SeamCompensator, CreatesAndTrainsTheCompensatorOfEachType) {
    using cv::detail::ExposureCompensator;
    for (int type : {0, 1, 2}) {
        SCOPED_TRACE(type);
        cv::Ptr<ExposureCompensator> compensator;
        // The constructor fills the pointer it is handed, so it starts null here and must be set
        // right afterwards, before any training.
        SeamCompensator stage("voronoi", compensator, type);
        ASSERT_TRUE(compensator);
        // Each line compares in both directions: for type 1 the second cast must succeed and the
        // other two must come back empty.
        EXPECT_EQ(type == 0, !compensator.dynamicCast<cv::detail::NoExposureCompensator>().empty());
        EXPECT_EQ(type == 1, !compensator.dynamicCast<cv::detail::GainCompensator>().empty());
        EXPECT_EQ(type == 2, !compensator.dynamicCast<cv::detail::BlocksGainCompensator>().empty());

        Warped w;
        ASSERT_EQ(stage.seam_compensate(w.corners, w.images, w.masks, compensator, w.temp), kStageOk);
        // Type 0 applies no gains, so there is nothing to count. The other two must hold one gain
        // matrix per image once the stage has fed them.
        if (type != 0) {
            std::vector<cv::Mat> gains;
            compensator->getMatGains(gains);
            EXPECT_EQ(gains.size(), 3u) << "the compensator was not trained";
        }
    }
}

TEST(SeamCompensator, EverySeamFinderKeepsTheMasksLayout) {
    struct Case {
        std::string finder;
        bool cutsOverlaps;
    };
    const Case cases[] = {{"no", false},          {"voronoi", true},  {"gc_color", true},
                          {"gc_colorgrad", true}, {"dp_color", true}, {"dp_colorgrad", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.finder);
        cv::Ptr<cv::detail::ExposureCompensator> compensator;
        SeamCompensator stage(c.finder, compensator, 1);
        Warped w;
        std::vector<cv::Mat> whole;
        // The stage cuts the masks in place, and a copied cv::Mat would share their pixels, so the
        // uncut state has to be cloned before the call.
        for (const cv::Mat& m : w.masks) whole.push_back(m.clone());
        const int overlapBefore = overlapArea(w.corners, w.masks);
        // Without an overlap at the start, the comparisons below could not tell a finder that cuts
        // from one that does not.
        ASSERT_GT(overlapBefore, 0);
        ASSERT_EQ(stage.seam_compensate(w.corners, w.images, w.masks, compensator, w.temp), kStageOk);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(w.masks[i].size(), whole[i].size());
            EXPECT_EQ(w.masks[i].type(), CV_8UC1);
        }
        // A cutting finder may leave some overlap along the seams, but less than a quarter: from
        // 20000 shared pixels, fewer than 5000 may remain. The "no" finder must leave each mask
        // pixel for pixel as it was.
        if (c.cutsOverlaps)
            EXPECT_LT(overlapArea(w.corners, w.masks), overlapBefore / 4);
        else
            for (size_t i = 0; i < 3; ++i) EXPECT_EQ(cv::norm(w.masks[i], whole[i], cv::NORM_INF), 0);
    }
}

TEST(SeamCompensator, RefusesUnknownSettings) {
    struct Case {
        std::string finder;
        int compensatorType;
    };
    // Each case breaks one setting and keeps the other valid; 3 and -1 lie just outside the types
    // 0 to 2.
    for (const Case& c : {Case{"graphcut", 2}, Case{"", 2}, Case{"voronoi", 3}, Case{"voronoi", -1}}) {
        SCOPED_TRACE(c.finder + " " + std::to_string(c.compensatorType));
        // Starts from a compensator that is already set, so that an unknown type is seen to clear
        // the pointer and not merely leave it alone. An unknown finder with type 2 still gets its
        // compensator.
        cv::Ptr<cv::detail::ExposureCompensator> compensator =
            cv::detail::ExposureCompensator::createDefault(1);
        SeamCompensator stage(c.finder, compensator, c.compensatorType);
        EXPECT_EQ(static_cast<bool>(compensator), c.compensatorType == 2);
        Warped w;
        const cv::Mat before = w.masks[0].clone();
        // The constructor accepts bad settings without throwing; the refusal arrives here, as the
        // return value, and must leave the mask untouched.
        EXPECT_EQ(stage.seam_compensate(w.corners, w.images, w.masks, compensator, w.temp), kStageRefused);
        EXPECT_EQ(cv::norm(w.masks[0], before, cv::NORM_INF), 0);
    }
}

// Graph-cut pairs that do not reach into each other's overlaps are cut side by side; the seams must be the
// library finder's, which takes the pairs one after another, and so must those of a rig whose overlaps do
// reach into each other (the shared rig's wide views all overlap).
TEST(SeamCompensator, GraphCutSeamsAreTheLibraryFindersWhetherPairsAreCutSideBySideOrInTurn) {
    struct Case {
        std::string layout;
        int moveLastCamera;  // seam-scale pixels to the right
    };
    for (const std::string finder : {"gc_color", "gc_colorgrad"})
        for (const Case& c :
             {Case{"neighbours overlapping", 60}, Case{"every camera overlapping every other", 0}}) {
            SCOPED_TRACE(finder + ", " + c.layout);
            Warped w;
            // Moving the corner alone is enough to change which cameras overlap, since the finders
            // place each picture and mask by its corner.
            w.corners[2].x += c.moveLastCamera;
            std::vector<cv::UMat> images(3), expected(3);
            for (size_t i = 0; i < 3; ++i) {
                // The reference gets its own copies of pictures and masks, taken before the stage
                // runs. Copied later, the masks would already be cut and the two results could not
                // be compared.
                w.temp[i].copyTo(images[i]);
                w.masks[i].copyTo(expected[i]);
            }
            createSeamFinder(finder)->find(images, w.corners, expected);

            cv::Ptr<cv::detail::ExposureCompensator> compensator;
            SeamCompensator stage(finder, compensator, 1);
            ASSERT_EQ(stage.seam_compensate(w.corners, w.images, w.masks, compensator, w.temp), kStageOk);
            for (size_t i = 0; i < 3; ++i)
                EXPECT_EQ(cv::norm(w.masks[i], expected[i].getMat(cv::ACCESS_READ), cv::NORM_INF), 0)
                    << "camera " << i;
        }
}
