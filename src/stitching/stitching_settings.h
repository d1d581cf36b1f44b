#pragma once

#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>

// The stitching stage's settings, process-wide and filled once from "stitching.ini" before a run starts any
// worker; afterwards they are only read.
struct StitchingSettings {
    bool try_gpu = false;
    double work_megapix = 0.6;
    double seam_megapix = 0.1;
    float confidence_threshold = 0.5f;
    std::string features_type = "surf";
    std::string ba_cost_func = "ray";
    std::string ba_refine_mask = "xxxxx";
    bool do_wave_correct = true;
    cv::detail::WaveCorrectKind wave_correct = cv::detail::WAVE_CORRECT_HORIZ;
    std::string warp_type = "paniniA2B1";
    int exposure_compensator_type = cv::detail::ExposureCompensator::GAIN_BLOCKS;
    float match_confidence = 0.3f;
    std::string seam_find_type = "gc_color";
    int blend_type = cv::detail::Blender::MULTI_BAND;
    float blend_strength = 5;
    bool showStitchSeam = false;
    int lengthToStitch = 0;  // seconds of the first input; 0 = the whole video
    int redoStitching = 0;   // seconds between calibrations; 0 = calibrate once
};

extern StitchingSettings stitchingSettings;

// The settings file, looked for in the working directory.
constexpr const char* SETTINGS_FILE = "stitching.ini";

// Reads SETTINGS_FILE line by line ("Key = value", '#' comments) into stitchingSettings, reporting every
// line's outcome on standard output. A missing file leaves every default in place.
void readSettings();

// Applies one key and its value exactly as written (nothing trimmed); a rejected value leaves the setting
// as it was. The outcome is printed, never returned.
void setValue(std::string category, std::string value);
