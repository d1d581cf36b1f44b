/*
 * Turns the tracking settings to and from text, driven by one table that gives each whole number
 * its file key, command-line option, struct member, range and meaning. Reading a file splits a
 * line at the separator and hands both halves to apply(), which checks the value before storing
 * it; the two area limits are compared only after the last line. The file text, the option string
 * and the equality test walk the same table, so a row added there reaches them too. The detector
 * has no row and is handled by name beside those walks.
 */
#include "tracking/tracking_settings.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "common/settings_lines.h"

namespace tracking_settings {
namespace {

// The spaces are part of the separator: "MinArea=5" does not match and is reported as badly
// formatted. fileText() writes with the same constant, so its lines split again on reading.
const std::string kSeparator = " = ";
// Paddings have no trackbar maximum until a frame is open (the maximum is the frame's size); this bounds
// them to the largest video the tools make.
constexpr int kMaxPadding = 8192;

// The whole text, nothing trimmed: a value with a stray space or unit is refused rather than guessed.
bool wholeNumber(const std::string& text, int& value) {
    // strtol skips leading spaces and takes a plus sign, so the first character is checked here to
    // refuse both. The cast is needed because isdigit is undefined for negative char values.
    if (text.empty() || !(std::isdigit(static_cast<unsigned char>(text[0])) || text[0] == '-')) return false;
    char* end = nullptr;
    // strtol sets errno on overflow but never clears it, so a value left by an earlier call would
    // make a good number look out of range.
    errno = 0;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The end pointer must reach the terminator: "12px" stops at the p, and a lone "-" converts
    // nothing and leaves it on the sign. The int limits are tested while the number is still a
    // long, before the cast could change it.
    if (errno != 0 || *end != '\0' || number < INT_MIN || number > INT_MAX) return false;
    value = static_cast<int>(number);
    return true;
}

}  // namespace

const std::vector<TrackingSettingKey>& keys() {
    using S = TrackingSettings;
    // Built on the first call and shared by later ones. Row order is also the order of the lines
    // in fileText() and of the options in commandLineOptions().
    static const std::vector<TrackingSettingKey> table = {
        {"ResetTimer", "--reset-timer", &S::resetTimer, 0, 1000,
         "frames without detection before the search region resets"},
        {"MinMovement", "--min-movement", &S::minMovement, 0, 75, "contours needed, more than"},
        {"MaxMovement", "--max-movement", &S::maxMovement, 0, 500, "contours allowed, fewer than"},
        {"MinArea", "--min-area", &S::minArea, 0, 100, "percent of the frame the box must exceed"},
        {"MaxArea", "--max-area", &S::maxArea, 0, 100, "percent of the frame the box must stay below"},
        {"ThresholdSensitivity", "--threshold", &S::thresholdSensitivity, 0, 50,
         "difference that counts as movement, above"},
        {"DilationElement", "--dilation-element", &S::dilationElement, 0, 2,
         "0 rectangle, 1 cross, 2 ellipse"},
        {"DilationSize", "--dilation-size", &S::dilationSize, 0, 21, "dilation kernel is size + 1 wide"},
        {"ErosionElement", "--erosion-element", &S::erosionElement, 0, 2, "0 rectangle, 1 cross, 2 ellipse"},
        {"ErosionSize", "--erosion-size", &S::erosionSize, 0, 21, "erosion kernel is size + 1 wide"},
        {"MaskPaddingX", "--mask-padding-x", &S::maskPaddingX, 0, kMaxPadding,
         "pixels kept left and right of the last detection"},
        {"MaskPaddingY", "--mask-padding-y", &S::maskPaddingY, 0, kMaxPadding,
         "pixels kept above and below the last detection"},
    };
    return table;
}

bool detectorFromName(const std::string& name, DetectorKind& kind) {
    // Comparing with detectorName() keeps both directions in step; a new kind has to be added to
    // this list and to that function. Without a match kind is left unwritten, which apply() relies
    // on.
    for (DetectorKind candidate : {DetectorKind::Differencing, DetectorKind::Background}) {
        if (name == detectorName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

const char* detectorName(DetectorKind kind) {
    return kind == DetectorKind::Background ? "background" : "differencing";
}

Outcome apply(TrackingSettings& settings, const std::string& key, const std::string& value) {
    if (key == kDetectorKey) {
        // The setting itself is the output argument. A refused word leaves it untouched, so the
        // message below names the detector that stays in force.
        if (!detectorFromName(value, settings.detector)) {
            return {false, "Unknown value for Detector: " + value +
                               ". Expected differencing or background; using " +
                               detectorName(settings.detector) + "."};
        }
        return {true, std::string("Detector set to \"") + detectorName(settings.detector) + "\"."};
    }
    for (const TrackingSettingKey& setting : keys()) {
        if (key != setting.key) continue;
        int number = 0;
        // The order matters: number is compared only once wholeNumber() has filled it. Both bounds
        // are allowed, so MinArea takes 0 and 100 and refuses 101.
        if (!wholeNumber(value, number) || number < setting.minimum || number > setting.maximum) {
            return {false, "Invalid value for " + key + ": " + value + ". Expected a whole number from " +
                               std::to_string(setting.minimum) + " to " + std::to_string(setting.maximum) +
                               "; using " + std::to_string(settings.*setting.member) + "."};
        }
        // The member pointer lets this one assignment serve every row. The message repeats the
        // text as written, so "007" is reported as 007 while 7 is stored.
        settings.*setting.member = number;
        return {true, "Setting " + key + " to: " + value + "."};
    }
    // Reached when no row has exactly this key; case counts, so "minarea" ends here.
    return {false, "Unknown category: " + key + ". Skipping."};
}

std::string contradiction(const TrackingSettings& settings) {
    if (settings.minArea <= settings.maxArea) return "";
    return "MinArea " + std::to_string(settings.minArea) + " is above MaxArea " +
           std::to_string(settings.maxArea) + ": no box can exceed the one and stay below the other";
}

bool read(const std::string& path, TrackingSettings& settings, std::ostream& report) {
    std::error_code code;
    // With the error code the query does not throw; a path whose status cannot be found out also
    // counts as absent.
    if (!std::filesystem::exists(path, code)) return false;
    report << "----- Tracking Settings (" << path << ") -----" << std::endl;
    std::ifstream file(path);
    // On Linux a directory can be opened as a stream and fail only on reading, so it is tested for
    // separately. The result is still true, because false is kept for a path that does not exist.
    if (!file.is_open() || std::filesystem::is_directory(path, code)) {
        report << path << ": cannot be read as a settings file ("
               << (std::filesystem::is_directory(path, code) ? "it is a directory" : std::strerror(errno))
               << "); every setting keeps its value." << std::endl;
        return true;
    }
    // Kept for the area limits, which may have to go back after all the lines have been applied.
    const TrackingSettings before = settings;
    SettingsLines lines(file);
    std::string line;
    while (lines.next(line)) {
        if (line.empty() || line[0] == '#') continue;
        // The first separator splits the line, so "MinArea = 5 = 6" gives the value "5 = 6", which
        // apply() refuses.
        const std::size_t separator = line.find(kSeparator);
        if (separator == std::string::npos) {
            report << "Line is incorrectly formatted: " << line << "\n--- Skipping this line. ---"
                   << std::endl;
            continue;
        }
        report
            << apply(settings, line.substr(0, separator), line.substr(separator + kSeparator.size())).message
            << std::endl;
    }
    // A pair that cannot hold together is refused like a value out of range: both keep their values.
    const std::string refused = contradiction(settings);
    // Checked after the loop because the lines may come in either order. From 5 and 15, a file
    // with MinArea 20 then MaxArea 40 is briefly contradictory but ends valid; with MinArea 20
    // alone it ends at 20 above 15, and both return to 5 and 15. Other settings from the file stay
    // applied.
    if (!refused.empty()) {
        settings.minArea = before.minArea;
        settings.maxArea = before.maxArea;
        report << path << ": " << refused << "; using MinArea " << settings.minArea << " and MaxArea "
               << settings.maxArea << "." << std::endl;
    }
    return true;
}

std::string fileText(const TrackingSettings& settings) {
    std::ostringstream text;
    text << "# scenecast-track settings, read from the working directory when present.\n"
         << "# Detector: differencing (three-frame differencing chain) or background (background model)\n"
         << kDetectorKey << kSeparator << detectorName(settings.detector) << "\n";
    for (const TrackingSettingKey& setting : keys()) {
        // The leading '#' makes read() skip the meaning and range, so they serve only the person
        // editing the file.
        text << "# " << setting.meaning << " (" << setting.minimum << " to " << setting.maximum << ")\n"
             << setting.key << kSeparator << settings.*setting.member << "\n";
    }
    return text.str();
}

bool write(const std::string& path, const TrackingSettings& settings, std::string& error) {
    // Written beside the target, so that the rename stays within one directory and the old file
    // remains until the new one is complete.
    const std::string temporary = path + ".tmp";
    {
        std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
        out << fileText(settings);
        // Closed before the test because buffered data may reach the disk only now. Stream errors
        // persist, so the one test below covers opening, writing and closing.
        out.close();
        if (!out) {
            error = "cannot write " + temporary;
            std::remove(temporary.c_str());
            return false;
        }
    }
    std::error_code code;
    std::filesystem::rename(temporary, path, code);
    if (code) {
        error = "cannot replace " + path + ": " + code.message();
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

std::string commandLineOptions(const TrackingSettings& settings) {
    std::ostringstream options;
    options << kDetectorOption << ' ' << detectorName(settings.detector);
    for (const TrackingSettingKey& setting : keys())
        options << ' ' << setting.option << ' ' << settings.*setting.member;
    return options.str();
}

}  // namespace tracking_settings

bool TrackingSettings::operator==(const TrackingSettings& other) const {
    // Only members with a row in the table are compared here; a whole number added to the struct
    // without one would be ignored by equality.
    for (const TrackingSettingKey& setting : tracking_settings::keys()) {
        if (this->*setting.member != other.*setting.member) return false;
    }
    return detector == other.detector;
}
