// Multi-band blending in strips around the seams and plain copies elsewhere must give the library's
// whole-panorama blend (at full precision) within the tolerance, whatever the layout: seams, no seam, shares
// far apart or close, a zone over the whole panorama, odd sizes, no bands, many shares over one spot.
#include "stitching/composition/seam_strips.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <string>
#include <vector>

#include "image_fidelity.h"
#include "straightforward_composition.h"
#include "synthetic_rig.h"

namespace {

// One camera's warped picture and its share of the panorama, where it lies.
struct Share {
    cv::Mat image, mask;
    cv::Point corner;
};

// Cameras cut side by side out of one textured scene, each a little brighter than the one before, with
// shares that meet along ragged seams and overlap there by two pixels, as dilated seam masks do.
std::vector<Share> sideBySide(const std::vector<cv::Rect>& views, const std::vector<int>& seams) {
    cv::Rect scene;
    for (const cv::Rect& view : views) scene |= view;
    const cv::Mat picture = texturedImage(scene.size(), 11);
    std::vector<Share> shares;
    for (size_t i = 0; i < views.size(); ++i) {
        Share share;
        share.corner = views[i].tl();
        share.image = picture(views[i] - scene.tl()) * (0.85 + 0.1 * static_cast<double>(i));
        share.mask = cv::Mat(views[i].size(), CV_8U, cv::Scalar::all(255));
        for (int y = 0; y < share.mask.rows; ++y) {
            const int wobble = static_cast<int>(6 * std::sin(y / 9.0));
            const int left = i == 0 ? INT_MIN : seams[i - 1] + wobble - 1 - views[i].x;
            const int right = i + 1 == views.size() ? INT_MAX : seams[i] + wobble + 1 - views[i].x;
            for (int x = 0; x < share.mask.cols; ++x)
                if (x < left || x >= right) share.mask.at<uchar>(y, x) = 0;
        }
        shares.push_back(share);
    }
    return shares;
}

// The library's multi-band blend over the whole panorama, its images fed scaled up for full precision.
cv::Mat wholePanoramaBlend(const std::vector<Share>& shares, int bands, cv::Mat& mask) {
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    for (const Share& share : shares) {
        corners.push_back(share.corner);
        sizes.push_back(share.image.size());
    }
    cv::detail::MultiBandBlender blender(false, bands);
    blender.cv::detail::Blender::prepare(corners, sizes);
    for (const Share& share : shares) {
        cv::Mat scaled;
        share.image.convertTo(scaled, CV_16S, kPreciseMultiBandScale);
        blender.feed(scaled, share.mask, share.corner);
    }
    cv::Mat result;
    blender.blend(result, mask);
    result.convertTo(result, CV_8U, 1.0 / kPreciseMultiBandScale);
    return result;
}

struct StripBlend {
    std::shared_ptr<const SeamStrips> strips;
    cv::Mat result, mask;
};

// The picture with noise wherever the strips say the blend does not read it.
cv::Mat noisyOutside(const cv::Mat& picture, const std::vector<cv::Rect>& readRegions) {
    cv::Mat noisy(picture.size(), picture.type());
    cv::randu(noisy, 0, 256);
    for (const cv::Rect& region : readRegions) picture(region).copyTo(noisy(region));
    return noisy;
}

StripBlend blendInStrips(const std::vector<Share>& shares, int bands, bool noiseOutsideReadRegions = false) {
    std::vector<cv::Mat> masks;
    std::vector<cv::Point> corners;
    for (const Share& share : shares) {
        masks.push_back(share.mask);
        corners.push_back(share.corner);
    }
    StripBlend blend{std::make_shared<const SeamStrips>(masks, corners, bands), {}, {}};
    SeamStripBlender blender;
    // twice through one blender: the second frame set must not see the first
    for (int round = 0; round < 2; ++round) {
        blender.prepare(blend.strips);
        for (size_t i = 0; i < shares.size(); ++i) {
            cv::Mat image = round == 0 ? cv::Mat(255 - shares[i].image) : shares[i].image;
            if (noiseOutsideReadRegions) image = noisyOutside(image, blend.strips->readRegions(i));
            blender.feed(i, image);
        }
        blender.blend(blend.result, blend.mask);
    }
    return blend;
}

double stripShare(const SeamStrips& strips) {
    double area = 0;
    for (const SeamStrips::Strip& strip : strips.strips()) area += strip.area.area();
    return area / strips.panorama().area();
}

}  // namespace

TEST(SeamStrips, BlendsAsTheWholePanoramaWhateverTheLayout) {
    struct Case {
        std::string name;
        std::vector<Share> shares;
        int bands;
        // what the strips must be: -1 the whole panorama as one strip, else their number
        int strips;
    };
    const int height = 150;
    const std::vector<Case> cases = {
        {"three cameras, two seams",
         sideBySide({{0, 0, 260, height}, {200, 4, 260, height}, {400, -3, 260, height}}, {230, 430}), 4, 2},
        {"one camera", sideBySide({{-40, -20, 300, height}}, {}), 4, 0},
        {"two cameras far apart", sideBySide({{0, 0, 200, height}, {400, 0, 200, height}}, {300}), 3, 0},
        {"two cameras a few pixels apart", sideBySide({{0, 0, 200, height}, {210, 0, 200, height}}, {205}), 3,
         1},
        {"a seam zone over the whole panorama", sideBySide({{0, 0, 120, 90}, {80, 0, 120, 90}}, {100}), 5,
         -1},
        {"odd sizes and corners", sideBySide({{-37, -11, 253, 151}, {171, -6, 251, 147}}, {199}), 4, 1},
        {"no bands", sideBySide({{0, 0, 200, height}, {150, 0, 200, height}}, {175}), 0, 1},
        {"pictures reaching far beyond their shares",
         sideBySide({{0, 0, 400, height}, {150, 0, 400, height}}, {275}), 3, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        cv::Mat expectedMask;
        const cv::Mat expected = wholePanoramaBlend(c.shares, c.bands, expectedMask);
        const StripBlend blend = blendInStrips(c.shares, c.bands);
        const SeamStrips& strips = *blend.strips;
        if (c.strips < 0) {
            ASSERT_EQ(strips.strips().size(), 1u);
            EXPECT_EQ(strips.strips()[0].area, strips.panorama());
        } else {
            EXPECT_EQ(static_cast<int>(strips.strips().size()), c.strips);
            EXPECT_LT(stripShare(strips), 0.75) << "the plain copies are not used";
        }
        const int grid = 1 << strips.bands();
        for (const SeamStrips::Strip& strip : strips.strips()) {
            EXPECT_EQ((strip.area.x - strips.panorama().x) % grid, 0) << "strip off the pyramid's grid";
            EXPECT_EQ((strip.area.y - strips.panorama().y) % grid, 0) << "strip off the pyramid's grid";
        }
        const ImageFidelity fidelity = fidelityOf(blend.result, expected, expectedMask);
        EXPECT_TRUE(within(fidelity, kMultiBandTolerance))
            << "largest difference " << fidelity.largest_difference << ", PSNR " << fidelity.psnr;
        EXPECT_EQ(cv::norm(blend.mask, expectedMask, cv::NORM_INF), 0);
        // Only the read regions are warped for the blend: nothing outside them may change a pixel.
        const StripBlend noisy = blendInStrips(c.shares, c.bands, true);
        EXPECT_EQ(cv::norm(noisy.result, blend.result, cv::NORM_INF), 0)
            << "a pixel outside the read regions was read";
        EXPECT_EQ(cv::norm(noisy.mask, blend.mask, cv::NORM_INF), 0);
    }
}

TEST(SeamStrips, ManySharesOverOneSpotStillBlendWithoutOverflow) {
    // Six white pictures over one another: scaled up, their plain sum would leave CV_16S.
    std::vector<Share> shares;
    for (int i = 0; i < 6; ++i)
        shares.push_back({cv::Mat(80, 120, CV_8UC3, cv::Scalar::all(255)),
                          cv::Mat(80, 120, CV_8U, cv::Scalar::all(255)), cv::Point(3 * i, 2 * i)});
    const StripBlend blend = blendInStrips(shares, 3);
    cv::Mat darkest;
    cv::extractChannel(blend.result, darkest, 0);
    double lowest = 0;
    cv::minMaxLoc(darkest, &lowest, nullptr, nullptr, nullptr, blend.mask);
    EXPECT_GE(lowest, 254) << "a white panorama came out dark: the sums overflowed";
}
