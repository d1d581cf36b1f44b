// The first panorama's compositing stage is started from the cameras as soon as they are estimated. Only a
// stage started for exactly the cameras the calibration ends with may compose with it: a retry or a
// refinement in between changes them.
#include "stitching/run/early_projection.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "calibration_fixture.h"

TEST(EarlyProjection, HandsOverOnlyAStageStartedForTheFinishedCameras) {
    struct Case {
        std::string name;
        std::function<void(CalibrationPass&, StitchingSettings&)> beforeStart;
        bool handedOver;
        double composeScale = 1;
    };
    const std::vector<Case> cases = {
        {"the same cameras", [](CalibrationPass&, StitchingSettings&) {}, true},
        {"another rotation",
         [](CalibrationPass& pass, StitchingSettings&) {
             pass.cameraParameters[1].R = pass.cameraParameters[1].R * 1.0001;
         },
         false},
        {"another focal length",
         [](CalibrationPass& pass, StitchingSettings&) { pass.cameraParameters[2].focal *= 1.001; }, false},
        {"another warp scale",
         [](CalibrationPass& pass, StitchingSettings&) { pass.warped_image_scale += 1; }, false},
        {"a warp type no stage knows",
         [](CalibrationPass&, StitchingSettings& settings) { settings.warp_type = "nonsense"; }, false},
        {"another compose scale", [](CalibrationPass&, StitchingSettings&) {}, false, 0.5},
    };
    const CalibratedRig& rig = sharedCalibratedRig();
    const Calibration finished = calibrationOf(rig.calibration);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CalibrationPass estimated = rig.calibration;
        StitchingSettings settings = rig.settings;
        c.beforeStart(estimated, settings);
        EarlyProjection early;
        early.start(estimated, settings, c.composeScale);
        std::unique_ptr<Blender> stage = early.takeFor(finished);
        EXPECT_EQ(stage != nullptr, c.handedOver);
        if (!stage) continue;
        cv::Mat result, mask;
        EXPECT_EQ(stage->compose(rig.rig.views, result, mask), kStageOk);
        EXPECT_FALSE(result.empty());
    }
}
