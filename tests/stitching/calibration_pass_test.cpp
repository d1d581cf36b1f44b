// A whole calibration pass and composition of a rig whose geometry is known: the panorama must place every
// camera, align neighbours where they overlap and show the scene without a visible seam.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>

#include "calibration_fixture.h"
#include "sample/sample_scene.h"
#include "synthetic_rig.h"

namespace {

constexpr int kViewMargin = 6;

bool insideView(const cv::Point2d& p, cv::Size view) {
    return p.x >= kViewMargin && p.y >= kViewMargin && p.x < view.width - kViewMargin &&
           p.y < view.height - kViewMargin;
}

cv::Point2d apply(const cv::Matx33d& h, const cv::Point2d& p) {
    const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1);
    return {q[0] / q[2], q[1] / q[2]};
}

// The stitched geometry seen backwards: for every panorama pixel, the pixel of each camera that lands there.
class PanoramaMapping {
  public:
    PanoramaMapping(const CalibrationPass& calibration, const Composition& composition, cv::Size view)
        : view(view) {
        const cv::Ptr<cv::detail::RotationWarper> warper =
            calibration.warper_creator->create(composition.warped_image_scale);
        origin = cv::detail::resultRoi(composition.corners, composition.sizes).tl();
        for (const cv::detail::CameraParams& camera : composition.cameras) {
            cv::Mat_<float> K;
            camera.K().convertTo(K, CV_32F);
            Maps maps;
            maps.corner = warper->buildMaps(view, K, camera.R, maps.x, maps.y).tl();
            cameras.push_back(maps);
        }
    }

    // The cameras that see panorama pixel p well inside their frame, with the pixel each sees it at.
    std::vector<std::pair<int, cv::Point2d>> seenBy(cv::Point p) const {
        std::vector<std::pair<int, cv::Point2d>> seen;
        for (size_t c = 0; c < cameras.size(); ++c) {
            const cv::Point local = p + origin - cameras[c].corner;
            if (!cv::Rect(cv::Point(), cameras[c].x.size()).contains(local)) continue;
            const cv::Point2d pixel(cameras[c].x(local), cameras[c].y(local));
            if (insideView(pixel, view)) seen.emplace_back(static_cast<int>(c), pixel);
        }
        return seen;
    }

  private:
    struct Maps {
        cv::Mat_<float> x, y;
        cv::Point corner;
    };
    cv::Size view;
    cv::Point origin;
    std::vector<Maps> cameras;
};

struct Quality {
    double worstMisalignment =
        0;                    // camera pixels between where two cameras see one panorama pixel's scene point
    double overlapError = 0;  // mean grey difference to the scene where neighbours overlap
    double singleViewError = 0;    // the same where only one camera sees the scene
    std::vector<double> exposure;  // panorama brightness over scene brightness where only camera c sees it
    double seamStep = 0;           // largest change of that brightness ratio between neighbouring columns
};

constexpr int kProfileColumns = 6;

// Brightness of the panorama relative to the scene in bands of columns; a seam shows up as a step. The
// median of the pixel ratios ignores the few pixels that a sub-pixel offset of a sharp edge changes.
double largestStep(const cv::Mat_<float>& stitched, const cv::Mat_<float>& truth, const cv::Mat& inner) {
    std::vector<double> ratios;
    for (int x0 = 0; x0 + kProfileColumns <= stitched.cols; x0 += kProfileColumns) {
        std::vector<double> band;
        for (int y = 0; y < stitched.rows; ++y)
            for (int x = x0; x < x0 + kProfileColumns; ++x)
                if (inner.at<uchar>(y, x) && truth(y, x) > 16) band.push_back(stitched(y, x) / truth(y, x));
        if (static_cast<int>(band.size()) < kProfileColumns * stitched.rows / 3) continue;
        std::nth_element(band.begin(), band.begin() + band.size() / 2, band.end());
        ratios.push_back(band[band.size() / 2]);
    }
    double step = 0;
    for (size_t k = 1; k < ratios.size(); ++k) step = std::max(step, std::abs(ratios[k] - ratios[k - 1]));
    return step;
}

cv::Mat greyBlurred(const cv::Mat& bgr) {
    cv::Mat grey;
    cv::cvtColor(bgr, grey, cv::COLOR_BGR2GRAY);
    grey.convertTo(grey, CV_32F);
    cv::GaussianBlur(grey, grey, cv::Size(0, 0), 1.5);
    return grey;
}

// Compares the panorama with the scene rendered through the stitched geometry and the rig's true
// homographies.
Quality measure(const GroundTruth& rig, const CalibrationPass& calibration, const Composition& composition) {
    const PanoramaMapping mapping(calibration, composition, rig.views[0].size());
    const cv::Size panorama = composition.result.size();
    const int cameras = static_cast<int>(rig.views.size());
    cv::Mat_<float> sceneX(panorama, -1.f), sceneY(panorama, -1.f);
    cv::Mat_<int> owner(panorama, -1);  // the only camera seeing a pixel, -2 for several
    Quality q;
    for (int y = 0; y < panorama.height; ++y) {
        for (int x = 0; x < panorama.width; ++x) {
            const auto seen = mapping.seenBy(cv::Point(x, y));
            if (seen.empty() || !composition.result_mask(cv::Rect(x, y, 1, 1)).at<uchar>(0)) continue;
            const cv::Point2d s = apply(rig.cameraToScene[seen[0].first], seen[0].second);
            sceneX(y, x) = static_cast<float>(s.x);
            sceneY(y, x) = static_cast<float>(s.y);
            owner(y, x) = seen.size() == 1 ? seen[0].first : -2;
            for (size_t k = 1; k < seen.size(); ++k) {
                const cv::Point2d there = apply(rig.cameraToScene[seen[k].first], seen[k].second);
                const cv::Point2d backInFirst = apply(rig.cameraToScene[seen[0].first].inv(), there);
                q.worstMisalignment = std::max(q.worstMisalignment, cv::norm(backInFirst - seen[0].second));
            }
        }
    }
    cv::Mat expected;
    cv::remap(rig.scene, expected, sceneX, sceneY, cv::INTER_LINEAR, cv::BORDER_REFLECT);
    const cv::Mat_<float> stitched = greyBlurred(composition.result), truth = greyBlurred(expected);

    // Away from the panorama's outline, where blurring mixes in the background.
    cv::Mat inner;
    cv::erode(owner != -1, inner, cv::Mat(), cv::Point(-1, -1), 3);
    std::vector<double> stitchedSum(cameras, 0), truthSum(cameras, 0);
    double overlapSum = 0, singleSum = 0;
    int overlapCount = 0, singleCount = 0;
    for (int y = 0; y < panorama.height; ++y) {
        for (int x = 0; x < panorama.width; ++x) {
            if (!inner.at<uchar>(y, x)) continue;
            const double error = std::abs(stitched(y, x) - truth(y, x));
            if (owner(y, x) == -2) {
                overlapSum += error;
                ++overlapCount;
            } else {
                singleSum += error;
                ++singleCount;
                stitchedSum[owner(y, x)] += stitched(y, x);
                truthSum[owner(y, x)] += truth(y, x);
            }
        }
    }
    q.overlapError = overlapSum / std::max(overlapCount, 1);
    q.singleViewError = singleSum / std::max(singleCount, 1);
    for (int c = 0; c < cameras; ++c) q.exposure.push_back(stitchedSum[c] / std::max(truthSum[c], 1.0));
    q.seamStep = largestStep(stitched, truth, inner);
    return q;
}

}  // namespace

TEST(StitchingPass, PanoramaOfAKnownRigMatchesTheScene) {
    // Calibrated and composed with the default settings.
    for (const std::string features_type : {"orb", "surf"}) {
        SCOPED_TRACE(features_type);
        RigOptions options;
        SyntheticRig rig(options);
        StitchingSettings settings;
        settings.features_type = features_type;
        CalibrationPass calibration;
        ASSERT_TRUE(runCalibrationPass(rig.views, settings, calibration));
        const Composition composition = compose(rig.views, settings, calibration);
        ASSERT_EQ(composition.result.type(), CV_8UC3);

        const Quality q = measure(rig, calibration, composition);
        for (int c = 0; c < options.cameras; ++c) EXPECT_NEAR(q.exposure[c], 1.0, 0.03) << "camera " << c;
        EXPECT_LT(q.worstMisalignment, 2.0);
        EXPECT_LT(q.overlapError, q.singleViewError + 1.0);
        EXPECT_LT(q.seamStep, 0.02);
    }
}

TEST(StitchingPass, CamerasOfUnequalExposureMeetWithoutAVisibleSeam) {
    // The first case shows what a visible seam measures: no compensation and no blending.
    struct Case {
        int compensator, blend_type;
        double minStep, maxStep;
    };
    const Case cases[] = {{0, 0, 0.1, 1.0}, {1, 0, 0, 0.07}, {2, 0, 0, 0.045}, {2, 2, 0, 0.025}};
    RigOptions options;
    options.gains = {0.8, 1.0, 1.2};
    SyntheticRig rig(options);
    for (const Case& c : cases) {
        SCOPED_TRACE("compensator " + std::to_string(c.compensator) + ", blender " +
                     std::to_string(c.blend_type));
        StitchingSettings settings;
        settings.features_type = "orb";
        settings.exposure_compensator_type = c.compensator;
        settings.blend_type = c.blend_type;
        CalibrationPass calibration;
        ASSERT_TRUE(runCalibrationPass(rig.views, settings, calibration));
        const Quality q = measure(rig, calibration, compose(rig.views, settings, calibration));
        EXPECT_GE(q.seamStep, c.minStep);
        EXPECT_LT(q.seamStep, c.maxStep);
        EXPECT_LT(q.worstMisalignment, 2.0);
    }
}

TEST(StitchingPass, SampleSceneStitchesIntoItsPanorama) {
    // The sample's cameras add noise and exposure differences of their own; its panorama is the truth.
    const sample::SampleScene scene{sample::SceneOptions()};
    GroundTruth truth;
    truth.scene = scene.panoramaFrame(0);
    for (int c = 0; c < scene.options().cameras; ++c) {
        truth.views.push_back(scene.cameraFrame(c, 0));
        truth.cameraToScene.push_back(scene.cameraToPanorama(c));
    }
    for (const std::string features_type : {"orb", "surf"}) {
        SCOPED_TRACE(features_type);
        StitchingSettings settings;
        settings.features_type = features_type;
        CalibrationPass calibration;
        ASSERT_TRUE(runCalibrationPass(truth.views, settings, calibration));
        const Quality q = measure(truth, calibration, compose(truth.views, settings, calibration));
        for (int c = 0; c < scene.options().cameras; ++c)
            EXPECT_NEAR(q.exposure[c], 1.0, 0.05) << "camera " << c;
        EXPECT_LT(q.worstMisalignment, 2.0);
        EXPECT_LT(q.overlapError, q.singleViewError + 1.0);
        EXPECT_LT(q.seamStep, 0.03);
    }
}
