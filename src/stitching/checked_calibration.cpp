#include "stitching/checked_calibration.h"

#include <cstdio>
#include <fstream>
#include <iostream>

namespace {

std::string otherFeatureType(const std::string& features_type) {
    return features_type == "surf" ? "orb" : "surf";
}

}  // namespace

CheckedCalibration judgeCalibration(const CalibrationPass& calibration, const StitchingSettings& settings) {
    CheckedCalibration checked;
    checked.calibrated = true;
    checked.featuresType = settings.features_type;
    const PanoramaProjection projection(calibration.cameraParameters, calibration.work_scale,
                                        calibration.warped_image_scale, *calibration.warper_creator);
    checked.layout = panoramaLayout(projection, calibration.full_image_sizes);
    checked.verdict =
        judgeLayout(checked.layout, settings.wave_correct,
                    matchedPointDistances(projection, calibration.features, calibration.pairwise_matches,
                                          settings.confidence_threshold));
    return checked;
}

CheckedCalibration calibrateWithCheckedLayout(const std::vector<cv::Mat>& video_frames,
                                              const StitchingSettings& settings, CalibrationPass& pass) {
    std::vector<StitchingSettings> attempts{settings};
    attempts.push_back(settings);
    attempts.back().features_type = otherFeatureType(settings.features_type);

    CheckedCalibration checked;
    for (size_t k = 0; k < attempts.size(); ++k) {
        if (!runCalibrationPass(video_frames, attempts[k], pass)) return {};
        checked = judgeCalibration(pass, attempts[k]);
        if (checked.verdict.plausible) {
            std::cerr << "Camera layout (" << checked.featuresType
                      << " features): " << describeLayout(checked.layout) << "." << std::endl;
            return checked;
        }
        std::cerr << "Implausible camera layout with " << checked.featuresType
                  << " features: " << checked.verdict.reason << std::endl;
    }
    checked.calibrated = false;
    return checked;
}

bool LayoutRecord::add(const PanoramaLayout& layout, int firstFrameSet) {
    calibrations.push_back(layoutJson(layout, firstFrameSet));
    // Written beside and renamed over, so a reader never sees half a file.
    const std::string partial = path + ".partial";
    {
        std::ofstream file(partial, std::ios::trunc);
        file << "{\"calibrations\": [\n";
        for (size_t k = 0; k < calibrations.size(); ++k)
            file << "  " << calibrations[k] << (k + 1 < calibrations.size() ? ",\n" : "\n");
        file << "]}\n";
        file.close();
        if (file.fail()) {
            std::cerr << "Could not write the camera layouts to " << partial << "." << std::endl;
            std::remove(partial.c_str());
            return false;
        }
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::cerr << "Could not write the camera layouts to " << path << "." << std::endl;
        std::remove(partial.c_str());
        return false;
    }
    return true;
}
