#pragma once

#include <iostream>
#include <istream>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "stitching/composition/composition_settings.h"

// Frames skipped at each input's start, so that frame sets hold frames filmed at the same moment: found
// before the first calibration (start_offsets.h), turned off, or given per input in input order.
struct SyncOffsetsSetting {
    bool find = true;
    std::vector<int> given;  // with find false: one per input, or empty (turned off: none skipped)
};

// The most frames SyncOffsets skips at an input's start: over nine hours at 30 frames per second.
constexpr int kMaxSyncOffset = 1000000;

// "0, 7, 13" (whole numbers of frames separated by commas, spaces around them allowed) as numbers; false
// when the text is anything else or a number exceeds kMaxSyncOffset.
bool parseSyncOffsets(const std::string& text, std::vector<int>& offsets);

// What is wrong with start offsets given on a command line for `inputs` inputs ("--offsets 1,2: expected 3
// whole numbers of frames separated by commas, or 0"); empty when they fit.
std::string syncOffsetsOptionFault(const std::string& text, size_t inputs);

// The stitching stage's settings: a value read once from "stitching.ini" before a run starts any worker;
// afterwards it is only read.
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
    int lengthToStitch = 0;     // seconds of the first input; 0 = the whole video
    int redoStitching = 0;      // seconds between calibrations; 0 = calibrate once
    bool crop_borders = false;  // write only the largest rectangle inside the first panorama's valid area
    // The widest panorama composed, in pixels: a wider one is composed at the largest scale that fits. The
    // default is the most the panorama's encoder takes (panorama_size.h), which bounds the height as well.
    int panorama_max_width = 8190;
    // Lens files (scenecast-lens) whose undistortion straightens each input's frames before anything else:
    // one per input in input order, or one for all; none: the frames stay as they are decoded.
    std::vector<std::string> lens_files;
    SyncOffsetsSetting syncOffsets;
    // Not a key of the file: the run's last resort when no calibration gives a plausible layout, cameras
    // linked only to their neighbours in input order.
    bool link_input_neighbours_only = false;
    // Not a key either: the first calibration of a run checks that the inputs are given in the order of
    // their views (camera_order.h).
    bool check_view_order = false;
};

// The values of a numeric setting that its stage can work with; a value outside is refused like a zero.
struct SettingRange {
    double low, high;
    bool lowIncluded, highIncluded;

    bool contains(double value) const;
    // "above 0", "at least 0.01", "above 0 and below 1", "above 0 and at most 100", "0 or more".
    std::string describe() const;
};

// A numeric key, its range and where a settings value holds it.
struct NumericSetting {
    const char* key;
    SettingRange range;
    double (*valueIn)(const StitchingSettings& settings);
};
// Every numeric key, in the order of the settings file's keys.
const std::vector<NumericSetting>& numericSettings();

// What composing takes of the settings.
CompositionSettings compositionSettingsOf(const StitchingSettings& settings);

// The settings file, looked for in the working directory.
constexpr const char* kSettingsFile = "stitching.ini";

// Applies one key and its value exactly as written (nothing trimmed) to settings, reporting the outcome on
// report; a rejected value leaves the setting as it was. A number outside its range also gets one line on
// complaints that names the range.
void applySetting(StitchingSettings& settings, const std::string& key, const std::string& value,
                  std::ostream& report, std::ostream& complaints = std::cerr);

// The defaults changed by the lines of a settings file ("Key = value", '#' comments), every line's outcome
// reported on report.
StitchingSettings readSettingLines(std::istream& lines, std::ostream& report,
                                   std::ostream& complaints = std::cerr);

// The settings file at path read as readSettingLines reads it, after the report's heading; a file that
// cannot be opened is reported and gives every default.
StitchingSettings readSettingsFile(const std::string& path, std::ostream& report,
                                   std::ostream& complaints = std::cerr);

// The process's settings, filled by readSettings.
extern StitchingSettings stitchingSettings;

// Reads kSettingsFile into stitchingSettings, reporting on standard output.
void readSettings();

// Applies one key and its value to stitchingSettings, reporting on standard output.
void setValue(std::string category, std::string value);
