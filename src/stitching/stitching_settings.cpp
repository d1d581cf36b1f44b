/*
 * Checks a complete StitchingSettings value and words the first fault found as a sentence naming
 * the key, what is accepted and what was given. check() runs the numeric, choice and shape checks
 * in that order, and an empty string means no fault throughout. The numeric part walks the table
 * from numericSettings(), which pairs each key with its range and a reader of its field, while the
 * choice part compares against the name tables of the stages. Nothing here changes the settings.
 */
#include "stitching/stitching_settings.h"

#include <cmath>
#include <sstream>

#include "stitching/composition/blender.h"
#include "stitching/find_features.h"
#include "stitching/seam_compensator.h"
#include "stitching/warp_images.h"

namespace {

using S = StitchingSettings;

// Whole numbers in full (a refused -2147483648 is not "-2.14748e+09"), others as a stream shows them.
std::string numberText(double value) {
    // The 1e15 bound keeps the cast within long long. Infinity, NaN and fractions such as 0.5 go
    // to the stream instead.
    if (std::isfinite(value) && value == std::floor(value) && std::fabs(value) < 1e15)
        return std::to_string(static_cast<long long>(value));
    std::ostringstream text;
    text << value;
    return text.str();
}

std::string wordOf(const char* name) { return name; }
// Lists the type, such as gc_color, because that is what the setting holds and is compared with,
// not the settings file's word gccolor.
std::string wordOf(const SeamFinderName& name) { return name.type; }
template <typename Name>
std::string wordOf(const Name& name) {
    // The number is shown beside the word because the refused value is itself a number: "gain
    // (1)".
    return name.word + std::string(" (") + std::to_string(name.type) + ")";
}

// "<key> must be one of a, b, c, not <shown>" when none of `names` matches; empty when one does.
template <typename Name, size_t N, typename Matches>
std::string notOneOf(const char* key, const Name (&names)[N], Matches matches, const std::string& shown) {
    // The list is built while searching and thrown away on a match, so a refusal always names the
    // whole table in its order.
    std::string list;
    for (const Name& name : names) {
        if (matches(name)) return "";
        list += (list.empty() ? "" : ", ") + wordOf(name);
    }
    return std::string(key) + " must be one of " + list + ", not " + shown;
}

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

std::string numericFault(const S& s) {
    // Table order decides which of several numeric faults is reported.
    for (const NumericSetting& numeric : numericSettings()) {
        const double value = numeric.valueIn(s);
        if (!numeric.range.contains(value)) return numeric.range.refusal(numeric.key, value);
    }
    return "";
}

std::string choiceFault(const S& s) {
    const char* const kCostFunctions[] = {"ray", "reproj"};
    // All six texts are worked out before any is looked at; their order here decides which fault
    // is returned.
    const std::string faults[] = {
        notOneOf(
            "FeatureType", kFeatureTypes, [&](const char* name) { return s.features_type == name; },
            quoted(s.features_type)),
        notOneOf(
            "BACostFunction", kCostFunctions, [&](const char* name) { return s.ba_cost_func == name; },
            quoted(s.ba_cost_func)),
        notOneOf(
            "WarpType", kWarpTypes, [&](const char* name) { return s.warp_type == name; },
            quoted(s.warp_type)),
        notOneOf(
            "ExpoCompensatorType", kExposureCompensators,
            [&](const CompensatorName& name) { return s.exposure_compensator_type == name.type; },
            std::to_string(s.exposure_compensator_type)),
        notOneOf(
            "SeamEstimation", kSeamFinders,
            [&](const SeamFinderName& name) { return s.seam_find_type == name.type; },
            quoted(s.seam_find_type)),
        notOneOf(
            "BlendType", kBlendTypes, [&](const BlendTypeName& name) { return s.blend_type == name.type; },
            std::to_string(s.blend_type)),
    };
    for (const std::string& fault : faults)
        if (!fault.empty()) return fault;
    return "";
}

std::string shapeFault(const S& s) {
    if (s.ba_refine_mask.size() != 5)
        return "BARefineMask must be five characters, not " + quoted(s.ba_refine_mask);
    if (s.wave_correct != cv::detail::WAVE_CORRECT_HORIZ && s.wave_correct != cv::detail::WAVE_CORRECT_VERT)
        return "WaveCorrect must be horizontal (0) or vertical (1), not " + std::to_string(s.wave_correct);
    for (const std::string& file : s.lens_files)
        if (file.empty()) return "LensFiles must not hold an empty file name";
    const SyncOffsetsSetting& offsets = s.sync_offsets;
    // An empty given list passes both this test and the next, so offsets are optional. The number
    // of inputs is not known here, so a list of two or more is checked only for its values.
    if (offsets.find && !offsets.given.empty()) return "SyncOffsets cannot be both found and given";
    // One offset cannot be one per input of a run of two or more.
    if (offsets.given.size() == 1) return "SyncOffsets must give one offset per input, not 1";
    for (int frames : offsets.given)
        if (frames < 0 || frames > kMaxSyncOffset)
            return "SyncOffsets must be whole numbers of frames from 0 to " + std::to_string(kMaxSyncOffset) +
                   ", not " + std::to_string(frames);
    return "";
}

}  // namespace

// Each end is open or closed on its own. NaN fails every comparison, so it lies outside any range.
bool SettingRange::contains(double value) const {
    return (lowIncluded ? value >= low : value > low) && (highIncluded ? value <= high : value < high);
}

// An infinite high means no upper limit and is left out of the text. With low 0 excluded and high
// 1 included the result is "above 0 and at most 1"; with low 0 included and no upper limit it is
// "0 or more".
std::string SettingRange::describe() const {
    const bool bounded = std::isfinite(high);
    if (lowIncluded && !bounded) return low == 0 ? "0 or more" : "at least " + numberText(low);
    std::string text = (lowIncluded ? "at least " : "above ") + numberText(low);
    if (bounded) text += (highIncluded ? " and at most " : " and below ") + numberText(high);
    return text;
}

std::string SettingRange::refusal(const std::string& key, double value) const {
    return key + " must be " + describe() + ", not " + numberText(value);
}

std::string StitchingSettings::check() const {
    // The three checks all run while the list is built, so each must cope with settings that
    // another one refuses.
    for (const std::string& fault : {numericFault(*this), choiceFault(*this), shapeFault(*this)})
        if (!fault.empty()) return fault;
    return "";
}

// Built once on the first call and shared afterwards, so the returned reference stays valid. A new
// numeric setting needs a row here to be range-checked by check().
const std::vector<NumericSetting>& numericSettings() {
    static const std::vector<NumericSetting> settings = {
        {"WorkMegapix", S::kWorkMegapixRange, [](const S& s) { return s.work_megapix; }},
        {"SeamMegapix", S::kSeamMegapixRange, [](const S& s) { return s.seam_megapix; }},
        {"ConfidenceThreshold", S::kConfidenceThresholdRange,
         [](const S& s) { return static_cast<double>(s.confidence_threshold); }},
        {"MatchConfidence", S::kMatchConfidenceRange,
         [](const S& s) { return static_cast<double>(s.match_confidence); }},
        {"BlendStrength", S::kBlendStrengthRange,
         [](const S& s) { return static_cast<double>(s.blend_strength); }},
        {"LengthOfVideo", S::kLengthToStitchRange,
         [](const S& s) { return static_cast<double>(s.lengthToStitch); }},
        {"RedoStitching", S::kRedoStitchingRange,
         [](const S& s) { return static_cast<double>(s.redoStitching); }},
        {"PanoramaMaxWidth", S::kPanoramaMaxWidthRange,
         [](const S& s) { return static_cast<double>(s.panorama_max_width); }},
    };
    return settings;
}

CompositionSettings compositionSettingsOf(const StitchingSettings& settings) {
    // The values are matched by position, so this order must follow that of CompositionSettings.
    return {settings.blend_type, settings.try_gpu, settings.blend_strength};
}
