#pragma once
// The stitching stage's settings as one value. A run takes its own copy before it starts any worker and only
// reads it afterwards; every stage of the calibration pass and of composition is handed the parts it uses.
// The reader of "stitching.ini" (run/stitching_settings.h) fills it key by key and refuses what check()
// refuses, with the same ranges.
#include <limits>
#include <opencv2/stitching/detail/blenders.hpp>
#include <opencv2/stitching/detail/exposure_compensate.hpp>
#include <opencv2/stitching/detail/motion_estimators.hpp>
#include <string>
#include <vector>

#include "stitching/composition/composition_settings.h"

// The values of a numeric setting that its stage can work with; a value outside is refused like a zero.
struct SettingRange {
    double low, high;
    bool lowIncluded, highIncluded;

    bool contains(double value) const;
    // "above 0", "at least 0.01", "above 0 and below 1", "above 0 and at most 100", "0 or more".
    std::string describe() const;
    // "<key> must be <describe()>, not <value>", whole numbers written in full.
    std::string refusal(const std::string& key, double value) const;
};

// The upper end of a range that has none.
constexpr double kNoUpperLimit = std::numeric_limits<double>::infinity();

// The most frames SyncOffsets skips at an input's start: over nine hours at 30 frames per second.
constexpr int kMaxSyncOffset = 1000000;

// Frames skipped at each input's start, so that frame sets hold frames filmed at the same moment: found
// before the first calibration (start_offsets.h), turned off, or given per input in input order.
struct SyncOffsetsSetting {
    bool find = true;
    // With find false: one per input, each 0 to kMaxSyncOffset, or empty (turned off: none skipped).
    std::vector<int> given;
};

// Each member names its key in "stitching.ini" and the values it takes, the default first. The eighteen
// from try_gpu to redoStitching keep the names the stage has always given its settings (three of them in
// lower camel case); the later ones are this system's own and follow the same lower-case style.
struct StitchingSettings {
    // GPU: 0, 1. Feature matching and blending on the GPU where OpenCV was built with one.
    bool try_gpu = false;
    // WorkMegapix: the frames' size for finding features, in megapixels. Work images under 10 000 pixels
    // (about 115 x 87) hold too little to match.
    double work_megapix = 0.6;
    static constexpr SettingRange kWorkMegapixRange{0.01, kNoUpperLimit, true, false};
    // SeamMegapix: the frames' size for finding seams, in megapixels. Under 1 000 pixels there is too little
    // to cut.
    double seam_megapix = 0.1;
    static constexpr SettingRange kSeamMegapixRange{0.001, kNoUpperLimit, true, false};
    // ConfidenceThreshold: the least confidence of a pair of views that links them in the camera estimate
    // and in bundle adjustment.
    float confidence_threshold = 0.5f;
    static constexpr SettingRange kConfidenceThresholdRange{0, kNoUpperLimit, false, false};
    // FeatureType: "surf" (our own SURF), "orb": one of kFeatureTypes (find_features.h).
    std::string features_type = "surf";
    // BACostFunction: "ray", "reproj": what bundle adjustment minimises.
    std::string ba_cost_func = "ray";
    // BARefineMask: five characters for fx, skew, ppx, aspect and ppy; 'x' refines that parameter.
    std::string ba_refine_mask = "xxxxx";
    // DoWaveCorrect: 1, 0. WaveCorrect: horizontal, vertical: straightens the cameras' joint horizon.
    bool do_wave_correct = true;
    cv::detail::WaveCorrectKind wave_correct = cv::detail::WAVE_CORRECT_HORIZ;
    // WarpType: the projection, one of kWarpTypes (warp_images.h).
    std::string warp_type = "paniniA2B1";
    // ExpoCompensatorType: gainblocks, gain, no; a cv::detail::ExposureCompensator type of
    // kExposureCompensators (seam_compensator.h).
    int exposure_compensator_type = cv::detail::ExposureCompensator::GAIN_BLOCKS;
    // MatchConfidence: how much nearer than the second nearest a feature's nearest match must be to count
    // (its distance below 1 - MatchConfidence times the second's); at 1 or more no match would count.
    float match_confidence = 0.3f;
    static constexpr SettingRange kMatchConfidenceRange{0, 1, false, false};
    // SeamEstimation: the seam finder's type of kSeamFinders (seam_compensator.h): "gc_color" for the
    // file's gccolor, and so on.
    std::string seam_find_type = "gc_color";
    // BlendType: multiband, feather, no; a cv::detail::Blender type of kBlendTypes (composition/blender.h).
    int blend_type = cv::detail::Blender::MULTI_BAND;
    // BlendStrength: the blend's width, in hundredths of the square root of the panorama's area; at 100 it
    // is wider than the panorama and blends nothing more.
    float blend_strength = 5;
    static constexpr SettingRange kBlendStrengthRange{0, 100, false, true};
    // ShowStitchSeam: 0, 1. Tints each input in every panorama composed (calibration sees the
    // frames untinted).
    bool showStitchSeam = false;
    // LengthOfVideo: seconds of the first input to stitch; 0 = the whole video. A negative length would end
    // the run at once, with no frame, as if it had succeeded.
    int lengthToStitch = 0;
    static constexpr SettingRange kLengthToStitchRange{0, kNoUpperLimit, true, false};
    // RedoStitching: seconds between calibrations; 0 = calibrate once. A negative cycle would calibrate
    // every frame set, many times slower than anyone asks for.
    int redoStitching = 0;
    static constexpr SettingRange kRedoStitchingRange{0, kNoUpperLimit, true, false};

    // CropBorders: 0, 1. Writes only the largest rectangle inside the first panorama's valid area.
    bool crop_borders = false;
    // PanoramaMaxWidth: the widest panorama composed, in pixels; a wider one is composed at the largest
    // scale that fits. The default is the most the panorama's encoder takes (panorama_size.h), which bounds
    // the height as well; narrower than 64 pixels the cameras' frames shrink to a few pixels each.
    int panorama_max_width = 8190;
    static constexpr SettingRange kPanoramaMaxWidthRange{64, 8190, true, true};
    // LensFiles: none, or lens files (scenecast-lens) whose undistortion straightens each input's frames
    // before anything else: one per input in input order, or one for all.
    std::vector<std::string> lens_files;
    // SyncOffsets: found (from the sound, else the movement); 0 (none skipped, nothing looked for); or one
    // whole number of frames per input.
    SyncOffsetsSetting sync_offsets;
    // Not a key of the file: the run's last resort when no calibration gives a plausible layout, cameras
    // linked only to their neighbours in input order.
    bool link_input_neighbours_only = false;
    // Not a key either: the first calibration of a run checks that the inputs are given in the order of
    // their views (camera_order.h).
    bool check_view_order = false;

    // The first value no stage can work with, as one line without its end ("BlendStrength must be above 0
    // and at most 100, not 150", "WarpType must be one of paniniA2B1, ..., not \"pinhole\""); empty when
    // every value is sound. What the reader stores always is.
    std::string check() const;
};

// A numeric key, its range and where a settings value holds it.
struct NumericSetting {
    const char* key;
    SettingRange range;
    double (*valueIn)(const StitchingSettings& settings);
};
// Every numeric key, in the order of the settings file's keys, with the ranges of StitchingSettings.
const std::vector<NumericSetting>& numericSettings();

// What composing takes of the settings.
CompositionSettings compositionSettingsOf(const StitchingSettings& settings);
