/*
 * Turns the lines of the settings file into values in one process-wide struct and prints what
 * became of them. Each line is split at the first separator, its key is looked up in a table, and
 * the entry's action converts the value, stores it and reports it. The actions are closures made
 * by a few builders, for words, flags, real numbers and seconds, so a new key usually needs only a
 * table entry. A value that an action refuses stores nothing. Nothing here takes a lock, so
 * reading must be over before other threads use the settings.
 */
#include "stitching/stitching_settings.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <iostream>
#include <vector>

#include "stitching/warp_images.h"

// Starts with the defaults written at the members in the header; the actions below write straight
// into this object.
StitchingSettings stitchingSettings;

namespace {

// The blanks belong to the separator: "GPU=1" is reported as incorrectly formatted, and "GPU  = 1"
// with two blanks gives the key "GPU ", which matches no entry.
const std::string SEPARATOR = " = ";

void say(const std::string& line) { std::cout << line << std::endl; }

using Apply = std::function<void(const std::string& value)>;

// Couples a key, compared character for character, with the action that handles its value. The
// action does its own reporting, so the lookup needs no result from it.
struct SettingKey {
    std::string key;
    Apply apply;
};

// One accepted word of a choice key: what the file says, what is reported, and what it stores.
struct Choice {
    std::string word;
    std::string message;
    // Captures the target member and the value to store, so choices for settings of different
    // types fit in one vector.
    std::function<void()> store;
};

// Builds the action of a key that takes one of a fixed set of words. The closure copies its
// arguments because it is called long after they are gone. The comparison is exact, so case and
// stray blanks matter. defaultNote is only text for the message and must be kept in step with the
// member's initialiser by hand.
Apply choiceOf(const std::string& key, std::vector<Choice> choices, const std::string& defaultNote) {
    return [=](const std::string& value) {
        for (const Choice& choice : choices) {
            if (value == choice.word) {
                choice.store();
                say(choice.message);
                return;
            }
        }
        // Reached only when no word matched; nothing has been stored, so the member keeps the
        // value it had.
        say("Unknown value for " + key + ": " + value + ". Using default: " + defaultNote + ".");
    };
}

// "0" and "1" keys, reported as "<Key> set to false." / "<Key> set to true.".
Apply flagOf(const std::string& key, bool StitchingSettings::*setting, const std::string& defaultNote) {
    // The closures capture the member pointer, not the settings object: the object is global, so
    // the write reaches the live settings and not a copy.
    return choiceOf(key,
                    {{"0", key + " set to false.", [=] { stitchingSettings.*setting = false; }},
                     {"1", key + " set to true.", [=] { stitchingSettings.*setting = true; }}},
                    defaultNote);
}

// Words reported in quotes; `stored` is what the setting receives for `word`.
template <typename Value>
Choice quotedWord(const std::string& key, const std::string& word, Value StitchingSettings::*setting,
                  Value stored) {
    // The message shows the word from the file, which may differ from what is stored: "gccolor" is
    // reported while "gc_color" goes into the setting.
    return {word, key + " set to \"" + word + "\".", [=] { stitchingSettings.*setting = stored; }};
}

// Converted like atof; zero (no number at all included) is refused. A value that is not finite is refused
// as well: an infinite or NaN strength or megapixel count would reach integer conversions in the stages.
template <typename Real>
Apply realOf(const std::string& key, Real StitchingSettings::*setting, const std::string& defaultNote) {
    return [=](const std::string& value) {
        // The cast comes before the checks so that they see the number as it will be stored. For a
        // float setting "1e-50" becomes 0 here and is refused, while a double setting would keep
        // it. Only the leading number counts: "0.6x" gives 0.6, and "x" gives 0.
        Real number = static_cast<Real>(std::atof(value.c_str()));
        if (number == 0 || !std::isfinite(number)) {
            say("Invalid value for " + key + ": " + value + ". Using default: " + defaultNote + ".");
            return;
        }
        say("Setting " + key + " to: " + value + ".");
        stitchingSettings.*setting = number;
    };
}

// Converted like strtol in base 10; numbers beyond int are held at the nearest int.
int secondsFrom(const std::string& value) {
    // Text without a leading number gives 0, and "12abc" gives 12. strtol itself stops at the
    // limits of long; the two checks below matter where long is wider than int, where "3000000000"
    // becomes 2147483647 instead of wrapping in the cast.
    long number = std::strtol(value.c_str(), nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// Builds the action of a key counted in whole seconds. It has no refusal branch: whatever
// secondsFrom returns is stored, and describe words the message from that stored number, not from
// the text in the file.
Apply secondsOf(int StitchingSettings::*setting, std::function<std::string(int)> describe) {
    return [=](const std::string& value) {
        int seconds = secondsFrom(value);
        stitchingSettings.*setting = seconds;
        say(describe(seconds));
    };
}

// Takes the accepted words from WARP_TYPES, so a name added to that list becomes a valid setting
// without a change here. The string is stored exactly as it is spelled in the list.
std::vector<Choice> warpTypeChoices() {
    std::vector<Choice> choices;
    for (const char* name : WARP_TYPES)
        choices.push_back(quotedWord("WarpType", name, &StitchingSettings::warp_type, std::string(name)));
    return choices;
}

// Checks only the length, not the letters. The count includes blanks, so "xxxxx" followed by a
// space has six characters and is refused.
Apply refineMask() {
    return [](const std::string& value) {
        if (value.size() != 5) {
            say("Incorrect refinement mask length: " + value + ". Using default: xxxxx.");
            return;
        }
        stitchingSettings.ba_refine_mask = value;
        say("BARefineMask set to: " + value + ".");
    };
}

// Every key in the order it is matched. The messages are the stage's own, spellings included.
const std::vector<SettingKey>& settingKeys() {
    using S = StitchingSettings;
    using Kind = cv::detail::WaveCorrectKind;
    // Built at the first call and kept for the life of the process, so the returned reference
    // stays valid and later lines reuse the same closures. quotedWord deduces its Value type from
    // both the member pointer and the stored value, and the two must agree. That is why literals
    // are wrapped in std::string and library constants in int or Kind; a bare literal would not
    // compile.
    static const std::vector<SettingKey> keys = {
        {"GPU", flagOf("GPU", &S::try_gpu, "false")},
        {"WorkMegapix", realOf("WorkMegapix", &S::work_megapix, "0.6")},
        {"SeamMegapix", realOf("SeamMegapix", &S::seam_megapix, "0.1")},
        {"ConfidenceThreshold", realOf("ConfidenceThreshold", &S::confidence_threshold, "0.5")},
        {"FeatureType",
         choiceOf("FeatureType",
                  {quotedWord("FeatureType", "surf", &S::features_type, std::string("surf")),
                   {"orb", "FeatureTye set to \"orb\".", [] { stitchingSettings.features_type = "orb"; }}},
                  "surf")},
        {"BACostFunction",
         choiceOf("BACostFunction",
                  {quotedWord("BACostFunction", "ray", &S::ba_cost_func, std::string("ray")),
                   quotedWord("BACostFunction", "reproj", &S::ba_cost_func, std::string("reproj"))},
                  "ray")},
        {"BARefineMask", refineMask()},
        {"DoWaveCorrect",
         choiceOf("DoWaveCorrect",
                  {{"1", "DoWaveCorrect set to true.", [] { stitchingSettings.do_wave_correct = true; }},
                   {"0", "DoWaveCorrect set to false.", [] { stitchingSettings.do_wave_correct = false; }}},
                  "true")},
        {"WaveCorrect",
         choiceOf(
             "WaveCorrect",
             {quotedWord("WaveCorrect", "horizontal", &S::wave_correct, Kind(cv::detail::WAVE_CORRECT_HORIZ)),
              quotedWord("WaveCorrect", "vertical", &S::wave_correct, Kind(cv::detail::WAVE_CORRECT_VERT))},
             "horizontal")},
        {"WarpType", choiceOf("WarpType", warpTypeChoices(), "paniniA2B1")},
        {"ExpoCompensatorType",
         choiceOf("ExpoCompensatorType",
                  {quotedWord("ExpoCompensatorType", "gainblocks", &S::exposure_compensator_type,
                              int(cv::detail::ExposureCompensator::GAIN_BLOCKS)),
                   quotedWord("ExpoCompensatorType", "no", &S::exposure_compensator_type,
                              int(cv::detail::ExposureCompensator::NO)),
                   quotedWord("ExpoCompensatorType", "gain", &S::exposure_compensator_type,
                              int(cv::detail::ExposureCompensator::GAIN))},
                  "gainblocks")},
        {"MatchConfidence", realOf("MatchConfidence", &S::match_confidence, "0.3")},
        {"SeamEstimation",
         choiceOf(
             "SeamEstimation",
             {quotedWord("SeamEstimation", "gccolor", &S::seam_find_type, std::string("gc_color")),
              quotedWord("SeamEstimation", "no", &S::seam_find_type, std::string("no")),
              quotedWord("SeamEstimation", "voronoi", &S::seam_find_type, std::string("voronoi")),
              quotedWord("SeamEstimation", "gccolorgrad", &S::seam_find_type, std::string("gc_colorgrad")),
              quotedWord("SeamEstimation", "dpcolor", &S::seam_find_type, std::string("dp_color")),
              quotedWord("SeamEstimation", "dpcolorgrad", &S::seam_find_type, std::string("dp_colorgrad"))},
             "gccolor")},
        {"BlendType",
         choiceOf("BlendType",
                  {quotedWord("BlendType", "multiband", &S::blend_type, int(cv::detail::Blender::MULTI_BAND)),
                   quotedWord("BlendType", "no", &S::blend_type, int(cv::detail::Blender::NO)),
                   quotedWord("BlendType", "feather", &S::blend_type, int(cv::detail::Blender::FEATHER))},
                  "multiband")},
        {"BlendStrength", realOf("BlendStrength", &S::blend_strength, "5")},
        {"ShowStitchSeam", flagOf("ShowStitchSeam", &S::showStitchSeam, "false")},
        {"LengthOfVideo", secondsOf(&S::lengthToStitch,
                                    [](int n) {
                                        // Zero gets its own sentence because it stands for the
                                        // whole video, not for a length of no seconds.
                                        return n == 0
                                                   ? std::string("LengthOfVideo set to stitch entire video.")
                                                   : "LengthOfVideo set to stitch " + std::to_string(n) +
                                                         " seconds.";
                                    })},
        {"RedoStitching",
         secondsOf(&S::redoStitching,
                   [](int n) {
                       // Zero is again a special case: it turns the repetition off, so an interval
                       // would be the wrong thing to report.
                       return n == 0
                                  ? std::string("RedoStitching set to never re-execute stitching pipeline.")
                                  : "RedoStitching set to re-execute stitching pipeline every " +
                                        std::to_string(n) + " seconds.";
                   })},
    };
    return keys;
}

}  // namespace

// Stops at the first entry whose key is equal, so a second entry with the same key would never be
// reached. When the file repeats a key, each occurrence is applied in turn and the last accepted
// value stays.
void setValue(std::string category, std::string value) {
    for (const SettingKey& setting : settingKeys()) {
        if (category == setting.key) {
            setting.apply(value);
            return;
        }
    }
    say("Unknown category: " + category + ". Skipping.");
}

// Does not reset the settings first, so a key absent from the file keeps whatever the struct held
// before the call.
void readSettings() {
    say("----- Stitching Pipeline Settings -----");
    std::ifstream file(SETTINGS_FILE);
    if (!file.is_open()) {
        say("Could not open stitching.ini. Using default settings.");
        return;
    }
    std::string line;
    while (std::getline(file, line)) {
        // Only a '#' in the very first column marks a comment. An indented one, or a line of
        // blanks, goes on to the separator check below.
        if (line.empty() || line[0] == '#') continue;
        // The first separator decides, so a value may contain another one: "A = B = C" gives the
        // key "A" and the value "B = C".
        size_t separator = line.find(SEPARATOR);
        if (separator == std::string::npos) {
            say("Line is incorrectly formatted: " + line);
            say("--- Skipping this line. ---");
            continue;
        }
        // A line that ends right after the separator passes an empty value, which the key's action
        // then judges like any other.
        setValue(line.substr(0, separator), line.substr(separator + SEPARATOR.size()));
    }
}
