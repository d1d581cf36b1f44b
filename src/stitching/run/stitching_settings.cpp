/*
 * Turns "key = value" text into the fields of a StitchingSettings. A table built once pairs each
 * key with a closure that converts the value, checks it, stores it through a member pointer and
 * reports the outcome. File lines and single values from setValue() both go through
 * applySetting(), so they get the same checks and messages. A refused value does not stop the
 * reading: in general the field keeps what it held, and the next line is taken. The defaults named
 * in the messages are plain text here, so they have to be kept in step with the initial values of
 * StitchingSettings.
 */
#include "stitching/run/stitching_settings.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "common/settings_lines.h"
#include "stitching/composition/blender.h"
#include "stitching/find_features.h"
#include "stitching/seam_compensator.h"
#include "stitching/warp_images.h"

// Shared by readSettings(), which replaces it whole, and setValue(), which changes one key of it.
StitchingSettings stitchingSettings;

namespace {

using S = StitchingSettings;

// The spaces belong to the separator: "GPU=1" does not contain it, and such a line is skipped as
// incorrectly formatted.
const std::string kSeparator = " = ";

using Apply = std::function<void(S& settings, const std::string& value, std::ostream& report,
                                 std::ostream& complaints)>;

void say(std::ostream& report, const std::string& line) { report << line << std::endl; }

// The factories below also take the key, for their messages and range lookup, so each table entry
// names it twice and the two must agree.
struct SettingKey {
    std::string key;
    Apply apply;
};

// One accepted word of a choice key: what the file says, what is reported, and what it stores.
struct Choice {
    // Compared exactly, case included.
    std::string word;
    std::string message;
    std::function<void(S&)> store;
};

// The closure captures by value because it lives on in the static table, long after the arguments
// of this call are gone. With no matching word nothing is stored, and the field keeps its value.
Apply choiceOf(const std::string& key, std::vector<Choice> choices, const std::string& defaultNote) {
    return [=](S& settings, const std::string& value, std::ostream& report, std::ostream&) {
        for (const Choice& choice : choices) {
            if (value == choice.word) {
                choice.store(settings);
                say(report, choice.message);
                return;
            }
        }
        say(report, "Unknown value for " + key + ": " + value + ". Using default: " + defaultNote + ".");
    };
}

// "0" and "1" keys, reported as "<Key> set to false." / "<Key> set to true.", in the order given.
Apply flagOf(const std::string& key, bool S::*setting, const std::string& defaultNote,
             const std::vector<bool>& order = {false, true}) {
    std::vector<Choice> choices;
    // Each closure captures its own copy of `flag`. The order only sets the place in the list: "0"
    // and "1" can never both match, so it does not change which value is stored.
    for (bool flag : order)
        choices.push_back({flag ? "1" : "0", key + (flag ? " set to true." : " set to false."),
                           [=](S& settings) { settings.*setting = flag; }});
    return choiceOf(key, choices, defaultNote);
}

// Words reported in quotes; `stored` is what the setting receives for `word`.
template <typename Value>
Choice quotedWord(const std::string& key, const std::string& word, Value S::*setting, Value stored) {
    // Value is deduced from the member pointer and from `stored` alike, so both must have exactly
    // the same type. That is why the table passes std::string("ray") and not a bare literal.
    return {word, key + " set to \"" + word + "\".", [=](S& settings) { settings.*setting = stored; }};
}

// The word of a name table entry: the entry itself, or its `word`.
std::string wordOf(const char* name) { return name; }
// Serves the struct entries. For a plain const char* both overloads match equally well, and the
// language prefers the one that is not a template.
template <typename Name>
std::string wordOf(const Name& name) {
    return name.word;
}

// One choice per entry of a stage's name table, in the table's order.
template <typename Value, typename Name, size_t N, typename Stored>
std::vector<Choice> choicesOf(const std::string& key, const Name (&names)[N], Value S::*setting,
                              Stored stored) {
    // The array is taken by reference, so its length is deduced and an entry added to a name table
    // becomes an accepted word with no change here.
    std::vector<Choice> choices;
    for (const Name& name : names) choices.push_back(quotedWord(key, wordOf(name), setting, stored(name)));
    return choices;
}

// The factories call this while the key table is being built, so a numeric key without an entry in
// numericSettings() throws on the first use of the table, whichever key is being applied then.
const SettingRange& rangeOf(const std::string& key) {
    for (const NumericSetting& setting : numericSettings())
        if (key == setting.key) return setting.range;
    throw std::logic_error("no range for " + key);
}

void refuse(const std::string& key, const std::string& value, const std::string& defaultNote, double number,
            std::ostream& report, std::ostream& complaints) {
    say(report, "Invalid value for " + key + ": " + value + ". Using default: " + defaultNote + ".");
    // The complaint quotes the converted number, so it is left out when there is none worth
    // quoting: "abc" converts to 0 and gets the report line alone, while a finite non-zero number
    // outside the range gets both lines.
    if (number != 0 && std::isfinite(number))
        say(complaints, kSettingsFile + std::string(": ") + rangeOf(key).refusal(key, number) + ".");
}

// Converted like atof; zero (no number at all included) is refused, and so is a number outside the key's
// range, which its stage cannot work with (a negative confidence, a megapixel count that leaves no image). A
// value that is not finite is refused as well: an infinite or NaN strength or megapixel count would reach
// integer conversions in the stages.
template <typename Real>
Apply realOf(const std::string& key, Real S::*setting, const std::string& defaultNote) {
    const SettingRange range = rangeOf(key);
    return [=](S& settings, const std::string& value, std::ostream& report, std::ostream& complaints) {
        // Text after the number is ignored: "0.8x" converts to 0.8, and if that is in range the
        // report still shows "0.8x". The checks run on the value already narrowed to Real, the one
        // that would be stored, so with a float field 1e-50 has become 0 and is refused.
        Real number = static_cast<Real>(std::atof(value.c_str()));
        if (number == 0 || !std::isfinite(number) || !range.contains(number)) {
            refuse(key, value, defaultNote, number, report, complaints);
            return;
        }
        say(report, "Setting " + key + " to: " + value + ".");
        settings.*setting = number;
    };
}

// Converted like strtol in base 10; numbers beyond int are held at the nearest int.
int secondsFrom(const std::string& value) {
    // Text with no leading number gives 0 and a fraction is cut off, so "abc" counts as 0 and
    // "12.9" as 12. The clamping matters where long is wider than int: a plain cast could turn a
    // huge number into a small one that passes the callers' range check.
    long number = std::strtol(value.c_str(), nullptr, 10);
    if (number > INT_MAX) return INT_MAX;
    if (number < INT_MIN) return INT_MIN;
    return static_cast<int>(number);
}

// Seconds outside the key's range (a negative length would end the run at once, with no frame, as if it had
// succeeded) are refused.
Apply secondsOf(const std::string& key, int S::*setting, std::function<std::string(int)> describe) {
    const SettingRange range = rangeOf(key);
    return [=](S& settings, const std::string& value, std::ostream& report, std::ostream& complaints) {
        int seconds = secondsFrom(value);
        // Checked before the store, so a refused length leaves the field as it was. Zero has a
        // meaning of its own for both keys built here, as their descriptions in the table show.
        if (!range.contains(seconds)) {
            refuse(key, value, "0", seconds, report, complaints);
            return;
        }
        settings.*setting = seconds;
        say(report, describe(seconds));
    };
}

// Whole pixels, converted like strtol; a count outside the key's range is refused.
Apply pixelsOf(const std::string& key, int S::*setting, const std::string& defaultNote) {
    const SettingRange range = rangeOf(key);
    return [=](S& settings, const std::string& value, std::ostream& report, std::ostream& complaints) {
        // The same conversion as for seconds. The report prints the converted number and not the
        // text, so an accepted "4096px" is shown as 4096 pixels.
        const int pixels = secondsFrom(value);
        if (!range.contains(pixels)) {
            refuse(key, value, defaultNote, pixels, report, complaints);
            return;
        }
        settings.*setting = pixels;
        say(report, key + " set to " + std::to_string(pixels) + " pixels.");
    };
}

Apply refineMask() {
    return [](S& settings, const std::string& value, std::ostream& report, std::ostream&) {
        // Only the length is checked: any five characters are stored as they are, and "xxx" leaves
        // the field unchanged.
        if (value.size() != 5) {
            say(report, "Incorrect refinement mask length: " + value + ". Using default: xxxxx.");
            return;
        }
        settings.ba_refine_mask = value;
        say(report, "BARefineMask set to: " + value + ".");
    };
}

// Comma-separated file names, each without the spaces around it.
Apply lensFiles() {
    return [](S& settings, const std::string& value, std::ostream& report, std::ostream&) {
        // A blank value is a valid way to ask for no lens files, so it is told apart before the
        // splitting, where an empty name is an error.
        if (value.find_first_not_of(" \t") == std::string::npos) {
            settings.lens_files.clear();
            say(report, "LensFiles set to none.");
            return;
        }
        // Collected aside, so the setting never holds part of a list. An empty name clears the
        // setting, unlike a refused value of the other keys, which keeps the earlier one.
        std::vector<std::string> files;
        std::stringstream names(value);
        std::string name;
        // getline yields no item after a final comma, so "a.yml," is one file, while
        // "a.yml,,b.yml" and ",a.yml" contain an empty name and are refused. A file name cannot
        // itself contain a comma.
        while (std::getline(names, name, ',')) {
            const size_t first = name.find_first_not_of(" \t");
            const size_t last = name.find_last_not_of(" \t");
            if (first == std::string::npos) {
                say(report,
                    "Invalid value for LensFiles: \"" + value + "\" (an empty file name). Using none.");
                settings.lens_files.clear();
                return;
            }
            files.push_back(name.substr(first, last - first + 1));
        }
        settings.lens_files = files;
        std::string list;
        for (const std::string& file : files) list += (list.empty() ? "" : ", ") + file;
        say(report, "LensFiles set to: " + list + ".");
    };
}

// A number of the list that parses as a whole number but lies outside the range, for the complaint.
bool outOfRangeOffset(const std::string& value, long& number) {
    // Called once the list has been refused, to find a number worth quoting. The first one out of
    // range is taken: "0,abc,-4" gives -4, because strtol reads no digits in "abc" and leaves
    // `end` at its start. When nothing is found `number` is untouched and no complaint is printed.
    std::istringstream items(value);
    std::string item;
    while (std::getline(items, item, ',')) {
        char* end = nullptr;
        const long parsed = std::strtol(item.c_str(), &end, 10);
        if (end != item.c_str() && (parsed < 0 || parsed > kMaxSyncOffset)) {
            number = parsed;
            return true;
        }
    }
    return false;
}

Apply syncOffsets() {
    return [](S& settings, const std::string& value, std::ostream& report, std::ostream& complaints) {
        std::vector<int> offsets;
        // One number other than 0 cannot be one offset per input of a run of two or more.
        if (!parseSyncOffsets(value, offsets) || (offsets.size() == 1 && offsets[0] != 0)) {
            say(report, "Invalid value for SyncOffsets: " + value +
                            ". Using default: found from the sound or the movement.");
            long number = 0;
            if (outOfRangeOffset(value, number))
                say(complaints, kSettingsFile +
                                    std::string(": SyncOffsets must be whole numbers of frames "
                                                "from 0 to ") +
                                    std::to_string(kMaxSyncOffset) + ", not " + std::to_string(number) + ".");
            return;
        }
        // Reached only with an accepted value, so a refused list leaves the search for offsets as
        // it was set before.
        settings.sync_offsets.find = false;
        // A lone 0 is kept as an empty list with the search off, which differs from a list such as
        // "0,0", stored as two given offsets.
        if (offsets.size() == 1 && offsets[0] == 0) {
            settings.sync_offsets.given.clear();
            say(report, "SyncOffsets set to 0: start offsets are not looked for.");
            return;
        }
        // The list's length is not compared with the number of inputs, which is not known here;
        // syncOffsetsOptionFault() makes that comparison for the --offsets option.
        settings.sync_offsets.given = offsets;
        say(report, "Setting SyncOffsets to: " + value + ".");
    };
}

std::vector<Choice> featureTypeChoices() {
    std::vector<Choice> choices = choicesOf("FeatureType", kFeatureTypes, &S::features_type,
                                            [](const char* name) { return std::string(name); });
    // The stage has always reported this one word under a misspelt key; what reads its output expects that.
    for (Choice& choice : choices)
        if (choice.word == "orb") choice.message = "FeatureTye set to \"orb\".";
    return choices;
}

// Every key in the order it is matched. The messages are the stage's own, spellings included.
const std::vector<SettingKey>& settingKeys() {
    using Kind = cv::detail::WaveCorrectKind;
    // quotedWord() needs the stored value to have the field's own type, and the fields filled
    // through this are int, so the table's type is converted.
    const auto typeOf = [](const auto& name) { return int(name.type); };
    // Built on the first call and shared by later ones. Being local to the function, it does not
    // depend on the order in which the namespace-scope objects of other source files are
    // initialised.
    static const std::vector<SettingKey> keys = {
        {"GPU", flagOf("GPU", &S::try_gpu, "false")},
        {"WorkMegapix", realOf("WorkMegapix", &S::work_megapix, "0.6")},
        {"SeamMegapix", realOf("SeamMegapix", &S::seam_megapix, "0.1")},
        {"ConfidenceThreshold", realOf("ConfidenceThreshold", &S::confidence_threshold, "0.5")},
        {"FeatureType", choiceOf("FeatureType", featureTypeChoices(), "surf")},
        {"BACostFunction",
         choiceOf("BACostFunction",
                  {quotedWord("BACostFunction", "ray", &S::ba_cost_func, std::string("ray")),
                   quotedWord("BACostFunction", "reproj", &S::ba_cost_func, std::string("reproj"))},
                  "ray")},
        {"BARefineMask", refineMask()},
        {"DoWaveCorrect", flagOf("DoWaveCorrect", &S::do_wave_correct, "true", {true, false})},
        {"WaveCorrect",
         choiceOf(
             "WaveCorrect",
             {quotedWord("WaveCorrect", "horizontal", &S::wave_correct, Kind(cv::detail::WAVE_CORRECT_HORIZ)),
              quotedWord("WaveCorrect", "vertical", &S::wave_correct, Kind(cv::detail::WAVE_CORRECT_VERT))},
             "horizontal")},
        {"WarpType", choiceOf("WarpType",
                              choicesOf("WarpType", kWarpTypes, &S::warp_type,
                                        [](const char* name) { return std::string(name); }),
                              "paniniA2B1")},
        {"ExpoCompensatorType", choiceOf("ExpoCompensatorType",
                                         choicesOf("ExpoCompensatorType", kExposureCompensators,
                                                   &S::exposure_compensator_type, typeOf),
                                         "gainblocks")},
        {"MatchConfidence", realOf("MatchConfidence", &S::match_confidence, "0.3")},
        {"SeamEstimation",
         choiceOf("SeamEstimation",
                  choicesOf("SeamEstimation", kSeamFinders, &S::seam_find_type,
                            [](const SeamFinderName& name) { return std::string(name.type); }),
                  "gccolor")},
        {"BlendType",
         choiceOf("BlendType", choicesOf("BlendType", kBlendTypes, &S::blend_type, typeOf), "multiband")},
        {"BlendStrength", realOf("BlendStrength", &S::blend_strength, "5")},
        {"ShowStitchSeam", flagOf("ShowStitchSeam", &S::showStitchSeam, "false")},
        {"LengthOfVideo", secondsOf("LengthOfVideo", &S::lengthToStitch,
                                    [](int n) {
                                        return n == 0
                                                   ? std::string("LengthOfVideo set to stitch entire video.")
                                                   : "LengthOfVideo set to stitch " + std::to_string(n) +
                                                         " seconds.";
                                    })},
        {"RedoStitching",
         secondsOf("RedoStitching", &S::redoStitching,
                   [](int n) {
                       return n == 0
                                  ? std::string("RedoStitching set to never re-execute stitching pipeline.")
                                  : "RedoStitching set to re-execute stitching pipeline every " +
                                        std::to_string(n) + " seconds.";
                   })},
        {"CropBorders", flagOf("CropBorders", &S::crop_borders, "false")},
        {"PanoramaMaxWidth", pixelsOf("PanoramaMaxWidth", &S::panorama_max_width, "8190")},
        {"LensFiles", lensFiles()},
        {"SyncOffsets", syncOffsets()},
    };
    return keys;
}

}  // namespace

// Clears `offsets` first and fills it as it goes, so after a false return it may hold the numbers
// before the bad one: "3,x" leaves 3 in it. Callers use it only after true.
bool parseSyncOffsets(const std::string& text, std::vector<int>& offsets) {
    offsets.clear();
    std::istringstream items(text + ",");  // a trailing comma leaves an empty item, which is refused
    std::string item;
    while (std::getline(items, item, ',')) {
        const size_t first = item.find_first_not_of(" \t");
        if (first == std::string::npos) return false;
        const size_t last = item.find_last_not_of(" \t");
        const std::string digits = item.substr(first, last - first + 1);
        // Allowing digits alone rules out signs, fractions and inner spaces. The limit of seven
        // characters keeps std::stoi from throwing on overflow, since 9999999 fits an int, and
        // leaves the real limit to the next check. Leading zeros count too, so "00000012" is
        // refused.
        if (digits.size() > 7 || digits.find_first_not_of("0123456789") != std::string::npos) return false;
        const int frames = std::stoi(digits);
        if (frames > kMaxSyncOffset) return false;
        offsets.push_back(frames);
    }
    return !offsets.empty();
}

// An empty result means the option is acceptable. With three inputs "0,12,5" and "0" pass, while
// "0,12" gives the message.
std::string syncOffsetsOptionFault(const std::string& text, size_t inputs) {
    std::vector<int> offsets;
    if (parseSyncOffsets(text, offsets) && (offsets.size() == inputs || offsets == std::vector<int>{0}))
        return "";
    return "--offsets " + text + ": expected " + std::to_string(inputs) +
           " whole numbers of frames separated by commas, or 0";
}

void applySetting(StitchingSettings& settings, const std::string& key, const std::string& value,
                  std::ostream& report, std::ostream& complaints) {
    // Keys match exactly, so "gpu" is unknown. An unknown key is only reported, and when a key is
    // given twice the later accepted value replaces the earlier one.
    for (const SettingKey& setting : settingKeys()) {
        if (key == setting.key) {
            setting.apply(settings, value, report, complaints);
            return;
        }
    }
    say(report, "Unknown category: " + key + ". Skipping.");
}

StitchingSettings readSettingLines(std::istream& lines, std::ostream& report, std::ostream& complaints) {
    StitchingSettings settings;
    SettingsLines fileLines(lines);
    std::string line;
    while (fileLines.next(line)) {
        // A '#' marks a comment only as the first character of the line; after a value it is part
        // of that value.
        if (line.empty() || line[0] == '#') continue;
        size_t separator = line.find(kSeparator);
        if (separator == std::string::npos) {
            say(report, "Line is incorrectly formatted: " + line);
            say(report, "--- Skipping this line. ---");
            continue;
        }
        // Split at the first separator, so a value may contain " = " itself. Neither part is
        // trimmed here: "GPU  = 1", with two spaces before the sign, gives the key "GPU " and is
        // skipped as unknown.
        applySetting(settings, line.substr(0, separator), line.substr(separator + kSeparator.size()), report,
                     complaints);
    }
    return settings;
}

StitchingSettings readSettingsFile(const std::string& path, std::ostream& report, std::ostream& complaints) {
    say(report, "----- Stitching Pipeline Settings -----");
    std::ifstream file(path);
    // A directory opens like a file and reads as an empty one.
    std::error_code ignored;
    // The overload with an error code returns false for a path that is missing or cannot be
    // examined, where the other one could throw; such a path is then caught by the is_open() test.
    const bool directory = std::filesystem::is_directory(path, ignored);
    if (!file.is_open() || directory) {
        say(report, "Could not open " + path + ". Using default settings.");
        if (directory) say(complaints, path + ": is a directory, not a settings file.");
        // Not being able to read the file is no failure to the caller, who gets the defaults and
        // learns of it only through the two streams.
        return StitchingSettings();
    }
    return readSettingLines(file, report, complaints);
}

// Replaces every field, so values given through setValue() must come after this call or they are
// lost.
void readSettings() { stitchingSettings = readSettingsFile(kSettingsFile, std::cout); }

// Changes the one key and leaves the others alone; the outcome is only printed, as nothing is
// returned to tell a refused value from a stored one.
void setValue(std::string category, std::string value) {
    applySetting(stitchingSettings, category, value, std::cout);
}
