// One calibration pass (feature finding to seam finding) and one composition of a 3 x 1280x720 frame set with
// the default settings, for both feature types. Composition excludes building the Blender; its first call
// (which also prepares per-camera projection data) and later calls are timed apart.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching/detail/util.hpp>
#include <string>
#include <thread>
#include <vector>

#include "calibration_fixture.h"
#include "stitching/composition/blender.h"
#include "synthetic_rig.h"

namespace {

// --short (640x360 frames, one run of each) only shows that the benchmark still runs.
int REPEATS = 5;
cv::Size FRAME{1280, 720};

double millisecondsOf(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Sorts its own copy, so the caller's times stay in the order they were taken. Needs at least one
// value; with an even number it returns the upper of the two middle ones.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

void benchmark(const std::string& features_type, SyntheticRig& rig) {
    StitchingSettings settings;
    settings.features_type = features_type;

    // Each repeat is handed this same object, and all the compositions below are built from it as
    // the last repeat left it.
    CalibrationPass calibration;
    std::vector<double> calibrations;
    for (int k = 0; k < REPEATS; ++k) {
        calibrations.push_back(millisecondsOf([&] {
            if (!runCalibrationPass(rig.views, settings, calibration)) std::printf("  calibration refused\n");
        }));
    }

    Blender blender(calibrationOf(calibration), compositionSettingsOf(settings));
    const FullResolutionLayout& own = blender.layout();
    cv::Mat result, result_mask;
    auto blendOnce = [&] { blender.compose(rig.views, result, result_mask); };
    // Has to run before the loop below: it takes the one-time preparation out of the later calls'
    // times.
    const double firstBlend = millisecondsOf(blendOnce);
    std::vector<double> blends;
    for (int k = 0; k < REPEATS; ++k) blends.push_back(millisecondsOf(blendOnce));

    // Later compositions as a compose worker runs them: the library's threads off, for each blend type.
    std::vector<std::pair<const char*, double>> oneThread;
    // The thread count is a setting of the whole process, so it is kept here and put back after
    // the loop. Otherwise the floor below, and the whole benchmark of the next feature type, would
    // run on one thread too.
    const int threads = cv::getNumThreads();
    cv::setNumThreads(1);
    // The numbers are OpenCV's blend types: 1 is Blender::FEATHER, 2 is Blender::MULTI_BAND.
    for (const auto& [name, type] : {std::pair{"feather", 1}, std::pair{"multi-band", 2}}) {
        CompositionSettings one = compositionSettingsOf(settings);
        one.blend_type = type;
        Blender worker(calibrationOf(calibration), one);
        // An untimed first call, so that the median covers later calls only, as in the measurement
        // above.
        worker.compose(rig.views, result, result_mask);
        std::vector<double> times;
        for (int k = 0; k < REPEATS; ++k)
            times.push_back(millisecondsOf([&] { worker.compose(rig.views, result, result_mask); }));
        oneThread.emplace_back(name, median(times));
    }
    cv::setNumThreads(threads);

    // Floor of a composition: projecting the three frames with projection maps built beforehand, nothing
    // compensated or blended.
    const cv::Ptr<cv::detail::RotationWarper> warper =
        calibration.warper_creator->create(own.warped_image_scale);
    // The count is fixed at three here and in the loops below, so it has to change along with the
    // number of views in the rig.
    std::vector<cv::Mat> xmaps(3), ymaps(3);
    for (size_t i = 0; i < 3; ++i) {
        cv::Mat_<float> K;
        // The camera's K() yields doubles, while the warper accepts only a 32-bit float matrix.
        own.cameras[i].K().convertTo(K, CV_32F);
        warper->buildMaps(rig.views[i].size(), K, own.cameras[i].R, xmaps[i], ymaps[i]);
    }
    std::vector<double> warps;
    for (int k = 0; k < REPEATS; ++k) {
        // The output image is local to the timed work, so its allocation counts in every repeat;
        // building the maps does not.
        warps.push_back(millisecondsOf([&] {
            cv::Mat warped;
            for (size_t i = 0; i < 3; ++i)
                cv::remap(rig.views[i], warped, xmaps[i], ymaps[i], cv::INTER_LINEAR, cv::BORDER_REFLECT);
        }));
    }

    // The panorama size is that of the last composition made, the one-thread multi-band one.
    std::printf("features %-4s  panorama %dx%d, work scale %.4f, seam/work %.4f\n", features_type.c_str(),
                result.cols, result.rows, calibration.work_scale, calibration.seam_work_aspect);
    std::printf("  calibration pass      %8.1f ms  (median of %d)\n", median(calibrations), REPEATS);
    std::printf("  composition, 1st call %8.1f ms\n", firstBlend);
    std::printf("  composition, later    %8.1f ms  (median of %d)\n", median(blends), REPEATS);
    for (const auto& [name, milliseconds] : oneThread)
        std::printf("  composition, later, one thread, %-10s %8.1f ms  (median of %d)\n", name, milliseconds,
                    REPEATS);
    std::printf("  floor: remap 3 frames %8.1f ms  (precomputed maps, no compensation or blending)\n",
                median(warps));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--short") {
        REPEATS = 1;
        FRAME = cv::Size(640, 360);
    }
    RigOptions options;
    options.view = FRAME;
    options.focal = 1100.0 * FRAME.width / 1280;
    SyntheticRig rig(options);
    std::printf(
        "stitching stages: 3 x %dx%d frames, defaults (work 0.6 MP, seam 0.1 MP, ray, paniniA2B1, gc_color, "
        "block gain, multi-band strength 5), %u hardware threads, OpenCV threads %d\n",
        FRAME.width, FRAME.height, std::thread::hardware_concurrency(), cv::getNumThreads());
    for (const std::string type : {"surf", "orb"}) benchmark(type, rig);
    return 0;
}
