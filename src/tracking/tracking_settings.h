#pragma once

#include <iosfwd>
#include <string>
#include <vector>

// How movement is found: the three-frame differencing chain, or a background model of the static scene.
enum class DetectorKind { Differencing, Background };

// Every value an operator can tune on the tracking windows' trackbars, with the trackbars' defaults, and
// the detector to use. The tracker takes them from "tracking.ini" when there is one, then from the command
// line; the windows can save what the operator tuned.
struct TrackingSettings {
    int resetTimer = 200;
    int minMovement = 15;
    int maxMovement = 100;
    int minArea = 5;
    int maxArea = 15;
    int thresholdSensitivity = 6;
    int dilationElement = 2;
    int dilationSize = 1;
    int erosionElement = 2;
    int erosionSize = 1;
    int maskPaddingX = 120;
    int maskPaddingY = 50;
    DetectorKind detector = DetectorKind::Differencing;

    bool operator==(const TrackingSettings& other) const;
};

// One tunable whole number: its key in the file, its command-line option and the trackbar's range.
struct TrackingSettingKey {
    const char* key;
    const char* option;
    int TrackingSettings::*member;
    int minimum, maximum;
    const char* meaning;
};

namespace tracking_settings {

constexpr const char* kFileName = "tracking.ini";
constexpr const char* kDetectorKey = "Detector";
constexpr const char* kDetectorOption = "--detector";

// The whole numbers in trackbar order; the detector is the one further key.
const std::vector<TrackingSettingKey>& keys();

// "differencing" or "background"; false for any other word.
bool detectorFromName(const std::string& name, DetectorKind& kind);
const char* detectorName(DetectorKind kind);

// What apply() did: whether the value was taken, and the line that reports it, in the words the stitching
// settings use.
struct Outcome {
    bool accepted;
    std::string message;
};

// Applies one key and its value as written; a rejected value or key leaves the settings as they were.
Outcome apply(TrackingSettings& settings, const std::string& key, const std::string& value);

// Why settings that are each in range cannot work together ("MinArea 50 is above MaxArea 10: ..."), or empty.
std::string contradiction(const TrackingSettings& settings);

// Reads "Key = value" lines ('#' starts a comment line; Windows line ends and a byte-order mark are allowed)
// from path into settings, reporting every line on report. A MinArea the file leaves above its MaxArea is
// refused: both keep the values they had, and a line says so. Returns false, reporting nothing, when there is
// no such file; a path that cannot be read (a directory) is reported and changes nothing.
bool read(const std::string& path, TrackingSettings& settings, std::ostream& report);

// The file that read() turns back into these settings.
std::string fileText(const TrackingSettings& settings);
// Writes fileText() to path, replacing it only once it is whole. On failure returns false with a reason.
bool write(const std::string& path, const TrackingSettings& settings, std::string& error);

// The options that give these settings on the command line: "--detector differencing --reset-timer 200 ...".
std::string commandLineOptions(const TrackingSettings& settings);

}  // namespace tracking_settings
