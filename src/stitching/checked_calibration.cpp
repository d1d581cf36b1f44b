#include "stitching/checked_calibration.h"

#include <cstdio>
#include <fstream>
#include <iostream>

#include "common/start_timeline.h"
#include "console/console_options.h"
#include "stitching/camera_order.h"
#include "stitching/warp_images.h"

namespace {

std::string otherFeatureType(const std::string& features_type) {
    return features_type == "surf" ? "orb" : "surf";
}

std::string describeAttempt(const StitchingSettings& settings) {
    return settings.features_type + " features" +
           (settings.link_input_neighbours_only ? ", linked only to input-order neighbours" : "");
}

}  // namespace

CheckedCalibration judgeCalibration(const CalibrationPass& calibration, const StitchingSettings& settings) {
    CheckedCalibration checked;
    checked.calibrated = true;
    checked.featuresType = settings.features_type;
    // The warping stage has not run yet: the same projection from the settings.
    const cv::Ptr<cv::WarperCreator> warper_creator = createWarperCreator(settings.warp_type);
    if (!warper_creator) {
        checked.calibrated = false;
        checked.verdict = {false, "unknown warp type \"" + settings.warp_type + "\"."};
        return checked;
    }
    const PanoramaProjection projection(calibration.cameraParameters, calibration.work_scale,
                                        calibration.warped_image_scale, *warper_creator);
    checked.layout = panoramaLayout(projection, calibration.full_image_sizes);
    checked.verdict =
        judgeLayout(checked.layout, settings.wave_correct,
                    matchedPointDistances(projection, calibration.features, calibration.pairwise_matches,
                                          settings.confidence_threshold));
    return checked;
}

CheckedCalibration calibrateWithCheckedLayout(const std::vector<cv::Mat>& video_frames,
                                              const StitchingSettings& settings, CalibrationPass& pass,
                                              const PlausibleCameras& plausibleCameras) {
    // The configured finder, the other one, then each of them with links only between neighbours in input
    // order (the rig is given side by side in order), the cameras they do not link placed by that order.
    std::vector<StitchingSettings> attempts{settings, settings};
    attempts[1].features_type = otherFeatureType(settings.features_type);
    for (size_t k = 0; k < 2; ++k) {
        attempts.push_back(attempts[k]);
        attempts.back().link_input_neighbours_only = true;
    }

    // The configured attempt's reason is the one to give when none is plausible: it is what the user asked
    // for, and the retries' reasons follow from it.
    CheckedCalibration first;
    for (size_t k = 0; k < attempts.size(); ++k) {
        if (!estimateCameras(video_frames, attempts[k], pass)) {
            if (k == 0) return {};
            continue;  // a retry that refuses is one more attempt without a layout
        }
        CheckedCalibration checked = judgeCalibration(pass, attempts[k]);
        timeline::mark("layout judged");
        // Only the first attempt links every camera to every camera it matches, as views in any order need.
        if (k == 0 && settings.check_view_order) {
            checked.viewOrder = viewOrder(
                checked.layout,
                cameraLinks(pass.pairwise_matches, video_frames.size(), settings.confidence_threshold),
                settings.wave_correct);
            if (!checked.viewOrder.empty()) {
                checked.calibrated = false;
                return checked;
            }
        }
        if (checked.verdict.plausible) {
            if (plausibleCameras) plausibleCameras(pass, attempts[k], checked.layout);
            if (!findSeams(attempts[k], pass)) return {};
            console::notes() << "Camera layout (" << describeAttempt(attempts[k])
                             << "): " << describeLayout(checked.layout) << "." << std::endl;
            return checked;
        }
        console::notes() << "Implausible camera layout (" << describeAttempt(attempts[k])
                         << "): " << checked.verdict.reason << std::endl;
        if (k == 0) first = checked;
    }
    first.calibrated = false;
    return first;
}

void LayoutRecord::setStartOffsets(std::vector<int> offsetFrames, std::string startOffsetsJson) {
    this->offsetFrames = std::move(offsetFrames);
    startOffsets = std::move(startOffsetsJson);
}

bool LayoutRecord::add(const PanoramaLayout& layout, int firstFrameSet) {
    calibrations.push_back(layoutJson(layout, firstFrameSet, offsetFrames));
    std::ofstream file(path, std::ios::trunc);
    file << "{\"calibrations\": [\n";
    for (size_t k = 0; k < calibrations.size(); ++k)
        file << "  " << calibrations[k] << (k + 1 < calibrations.size() ? ",\n" : "\n");
    file << "], \"startOffsets\": " << startOffsets << "}\n";
    file.close();
    if (file.fail()) {
        std::cerr << "Could not write the camera layouts to " << shownAs << "." << std::endl;
        return false;
    }
    return true;
}
