// A whole calibration pass and composition of a rig whose geometry is known: the panorama must place every
// camera, align neighbours where they overlap and show the scene without a visible seam.
#include <gtest/gtest.h>

#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

#include "CalibrationPass.h"
#include "SyntheticRig.h"

namespace {

constexpr int VIEW_MARGIN = 6;

// Points near the border are left out: in a view 640 wide, x must be at least 6 and less than 634.
bool insideView(const cv::Point2d& p, cv::Size view) {
    return p.x >= VIEW_MARGIN && p.y >= VIEW_MARGIN && p.x < view.width - VIEW_MARGIN &&
           p.y < view.height - VIEW_MARGIN;
}

cv::Point2d apply(const cv::Matx33d& h, const cv::Point2d& p) {
    // A homography works on (x, y, 1), and its result must be divided by the third component to
    // become a pixel position again.
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
    return {q[0] / q[2], q[1] / q[2]};
}

double sampleGrey(const cv::Mat& bgr, const cv::Point2d& at) {
    cv::Mat patch;
    // A 1x1 patch at a fractional position gives the bilinear mix of the neighbouring pixels, so
    // mapped points need no rounding. The image must be 8-bit with three channels for the read
    // below.
    cv::getRectSubPix(bgr, cv::Size(1, 1), cv::Point2f(static_cast<float>(at.x), static_cast<float>(at.y)), patch);
    const cv::Vec3b c = patch.at<cv::Vec3b>(0, 0);
    return (c[0] + c[1] + c[2]) / 3.0;
}

// Where the stitched geometry puts a camera pixel in the panorama.
class PanoramaMapping {
public:
    // The warper uses the composition's scale rather than the calibration's, because the cameras
    // used with it are the composed ones.
    PanoramaMapping(const CalibrationSet& calibration, const Composition& composition)
        : warper(calibration.warper_creator->create(composition.warped_image_scale)),
          cameras(composition.cameras),
          origin(cv::detail::resultRoi(composition.corners, composition.sizes).tl()) {}

    cv::Point2d operator()(int camera, const cv::Point2d& pixel) const {
        cv::Mat_<float> K;
        cameras[camera].K().convertTo(K, CV_32F);
        // warpPoint answers in the warper's own coordinates, which may be negative, and expects K
        // as floats. Subtracting the top left of all placed images gives the panorama pixel:
        const cv::Point2f p = warper->warpPoint(cv::Point2f(pixel), K, cameras[camera].R);
        return {p.x - origin.x, p.y - origin.y};
    }

private:
    cv::Ptr<cv::detail::RotationWarper> warper;
    std::vector<cv::detail::CameraParams> cameras;
    cv::Point origin;
};

struct Quality {
    double worstMisalignment = 0;   // panorama pixels between two cameras' images of one scene point
    double overlapError = 0;        // mean grey difference to the scene where neighbours overlap
    double singleViewError = 0;     // the same where only one camera sees the scene
};

// Walks the scene in steps of three pixels, finds the cameras that see each point, and maps the
// point through each of them into the panorama. Geometry is judged by how far those positions lie
// apart, colour by comparing the panorama with the scene.
Quality measure(const SyntheticRig& rig, const CalibrationSet& calibration, const Composition& composition) {
    const PanoramaMapping toPanorama(calibration, composition);
    Quality q;
    double overlapSum = 0, singleSum = 0;
    int overlapCount = 0, singleCount = 0;
    const int cameras = static_cast<int>(rig.views.size());
    for (int y = 0; y < rig.scene.rows; y += 3) {
        for (int x = 0; x < rig.scene.cols; x += 3) {
            const cv::Point2d s(x, y);
            std::vector<cv::Point2d> placed;
            for (int c = 0; c < cameras; ++c) {
                // cameraToScene leads from view to scene, so its inverse tells where this camera
                // sees the scene point.
                const cv::Point2d pixel = apply(rig.cameraToScene[c].inv(), s);
                if (insideView(pixel, rig.views[c].size())) placed.push_back(toPanorama(c, pixel));
            }
            if (placed.empty()) continue;
            // Every further camera is compared with the first one that sees the point. With three
            // cameras, the second and third are not compared directly, but by the triangle
            // inequality they differ by at most twice the worst value.
            for (size_t k = 1; k < placed.size(); ++k)
                q.worstMisalignment = std::max(q.worstMisalignment, cv::norm(placed[k] - placed[0]));
            const double error = std::abs(sampleGrey(composition.result, placed[0]) - sampleGrey(rig.scene, s));
            if (placed.size() > 1) {
                overlapSum += error;
                ++overlapCount;
            } else {
                singleSum += error;
                ++singleCount;
            }
        }
    }
    // With no samples the divisor becomes 1 and the mean is 0, instead of a division by zero.
    q.overlapError = overlapSum / std::max(overlapCount, 1);
    q.singleViewError = singleSum / std::max(singleCount, 1);
    return q;
}

}  // namespace

TEST(StitchingPass, PanoramaOfAKnownRigMatchesTheScene) {
    struct Case {
        std::string features_type;
    };
    for (const Case& c : {Case{"orb"}, Case{"surf"}}) {
        SCOPED_TRACE(c.features_type);
        RigOptions options;
        options.gains = {0.85, 1.0, 1.15};
        SyntheticRig rig(options);
        StageSettings settings;
        settings.features_type = c.features_type;
        CalibrationSet calibration;
        if (!calibrate(rig.views, settings, calibration)) {
            // A non-fatal failure followed by continue lets the other feature type still be
            // tested; an ASSERT would leave the whole test.
            ADD_FAILURE() << "calibration refused";
            continue;
        }
        const Composition composition = compose(rig.views, settings, calibration);
        ASSERT_EQ(composition.result.type(), CV_8UC3);

        const PanoramaMapping toPanorama(calibration, composition);
        for (int camera = 0; camera < options.cameras; ++camera) {
            const cv::Point2d centre = toPanorama(camera, cv::Point2d(options.view.width / 2.0, options.view.height / 2.0));
            // This has to be fatal, since the mask is read at that position on the next line.
            ASSERT_TRUE(cv::Rect(0, 0, composition.result.cols, composition.result.rows).contains(centre));
            EXPECT_EQ(composition.result_mask.at<uchar>(cv::Point(centre)), 255) << "camera " << camera;
        }
        const Quality q = measure(rig, calibration, composition);
        std::cout << q.worstMisalignment << " " << q.overlapError << " " << q.singleViewError << std::endl;
        EXPECT_LT(q.worstMisalignment, 2.5);
        // The single-view error serves as the baseline for differences that have nothing to do
        // with overlaps, such as resampling. Overlaps may be at most 3 grey levels worse: with a
        // baseline of 5, the overlap error must stay below 8.
        EXPECT_LT(q.overlapError, q.singleViewError + 3);
    }
}
