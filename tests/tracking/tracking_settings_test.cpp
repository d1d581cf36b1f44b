/*
 * Checks how tracking settings pass between text and a TrackingSettings value: single key/value
 * pairs through apply, whole files through read and write, and command line text. A refused entry
 * leaves the value it names as it was and puts a message in the report, while read carries on and
 * still returns true. The tests compare message text closely, so a change in wording or default
 * values shows up here as well as a change in behaviour.
 */
#include "tracking/tracking_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "test_clips.h"

namespace {

TEST(TrackingSettings, DefaultsAreTheTrackbarsDefaults) {
    const TrackingSettings defaults;
    // In the order of keys(), so a new integer setting needs its default inserted at the same
    // position. The detector is not an int member and is checked separately below.
    const int expected[] = {200, 15, 100, 5, 15, 6, 2, 1, 2, 1, 120, 50};
    // ASSERT rather than EXPECT: the loop indexes keys() by the length of this table and would run
    // past its end if keys() were shorter.
    ASSERT_EQ(tracking_settings::keys().size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) {
        EXPECT_EQ(defaults.*tracking_settings::keys()[i].member, expected[i])
            << tracking_settings::keys()[i].key;
    }
    EXPECT_EQ(defaults.detector, DetectorKind::Differencing);
}

TEST(TrackingSettings, AcceptsWholeNumbersInTheTrackbarsRangeAndNamesWhatItRefuses) {
    struct Case {
        const char* key;
        const char* value;
        bool accepted;
        const char* message;
    };
    // 75 and 76 sit on either side of the upper limit. The MaxArea rows show that trailing text,
    // an empty value and a leading space are all refused, and 99999999999 does not fit a 32-bit
    // int.
    const Case cases[] = {
        {"MinMovement", "0", true, "Setting MinMovement to: 0."},
        {"MinMovement", "75", true, "Setting MinMovement to: 75."},
        {"MinMovement", "76", false,
         "Invalid value for MinMovement: 76. Expected a whole number from 0 to 75; using 15."},
        {"ResetTimer", "-1", false,
         "Invalid value for ResetTimer: -1. Expected a whole number from 0 to 1000; using 200."},
        {"MaxArea", "12x", false, "Invalid value for MaxArea: 12x."},
        {"MaxArea", "", false, "Invalid value for MaxArea: ."},
        {"MaxArea", " 12", false, "Invalid value for MaxArea:  12."},
        {"ThresholdSensitivity", "99999999999", false, "Invalid value for ThresholdSensitivity"},
        {"Detector", "background", true, "Detector set to \"background\"."},
        {"Detector", "Background", false, "Unknown value for Detector: Background."},
        {"minarea", "3", false, "Unknown category: minarea. Skipping."},
    };
    for (const Case& c : cases) {
        TrackingSettings settings;
        const tracking_settings::Outcome outcome = tracking_settings::apply(settings, c.key, c.value);
        EXPECT_EQ(outcome.accepted, c.accepted) << c.key << " " << c.value;
        // rfind from position 0 matches only at the start, so a row may give just the beginning of
        // its message.
        EXPECT_EQ(outcome.message.rfind(c.message, 0), 0u) << outcome.message;
        // A refused value must leave the defaults untouched, and an accepted one must change them.
        // A new accepted row therefore needs a value other than its default: ResetTimer with 200
        // would fail here.
        EXPECT_EQ(settings == TrackingSettings(), !c.accepted || std::string(c.value) == "15") << c.key;
    }
}

TEST(TrackingSettings, FileIsReadLineByLineWithEachLineReported) {
    const std::string directory = test_clips::freshDirectory("settings-file");
    const std::string path = directory + "/tracking.ini";
    // The temporary stream closes at the end of this statement, so the text is on disk before read
    // opens the file.
    std::ofstream(path) << "# tuned on the lake scene\n"
                           "MinArea = 2\n"
                           "\n"
                           "MaxMovement=300\n"
                           "MaskPaddingX = 400\n"
                           "Erosion = 3\n"
                           "MinArea = 3\n"
                           " # not a comment = 1\n"
                           "Detector = background\n"
                           "DilationSize = 30\n";
    TrackingSettings settings;
    std::ostringstream report;
    ASSERT_TRUE(tracking_settings::read(path, settings, report));
    // Refused lines keep their defaults: MaxMovement stays 100 because its line has no spaces
    // around the equals sign, and DilationSize stays 1 because 30 is above 21.
    TrackingSettings expected;
    expected.minArea = 3;  // the later line wins
    expected.maskPaddingX = 400;
    expected.detector = DetectorKind::Background;
    EXPECT_TRUE(settings == expected) << report.str();
    // The whole report is compared, so the comment line and the blank line must add nothing. The
    // indented # line does not count as a comment: its key is reported with the leading space.
    EXPECT_EQ(report.str(),
              "----- Tracking Settings (" + path +
                  ") -----\n"
                  "Setting MinArea to: 2.\n"
                  "Line is incorrectly formatted: MaxMovement=300\n"
                  "--- Skipping this line. ---\n"
                  "Setting MaskPaddingX to: 400.\n"
                  "Unknown category: Erosion. Skipping.\n"
                  "Setting MinArea to: 3.\n"
                  "Unknown category:  # not a comment. Skipping.\n"
                  "Detector set to \"background\".\n"
                  "Invalid value for DilationSize: 30. Expected a whole number from 0 to 21; using 1.\n");

    std::ostringstream silent;
    // A missing file returns false and reports nothing, unlike a directory in the file's place,
    // which returns true with a message.
    EXPECT_FALSE(tracking_settings::read(directory + "/none.ini", settings, silent));
    EXPECT_EQ(silent.str(), "");
}

// What a file that an editor or a mistake shaped gives: each case the file's text (or a directory in its
// place), the settings it leaves and a line its report must hold.
TEST(TrackingSettings, FilesFromOtherEditorsOrWithContradictionsGiveSettingsThatCanWork) {
    struct Case {
        const char* name;
        const char* text;  // nullptr: a directory stands where the file goes
        int minArea, maxArea;
        const char* reported;
    };
    // When MinArea exceeds MaxArea, both return to their defaults, even if the file set only one:
    // MaxArea = 3 conflicts with the default MinArea 5 and gives 5 and 15. Equal areas are kept.
    const Case cases[] = {
        {"Windows line ends", "MinArea = 3\r\nMaxArea = 20\r\n", 3, 20, "Setting MaxArea to: 20.\n"},
        {"a byte-order mark", "\xEF\xBB\xBFMinArea = 3\n", 3, 15, "Setting MinArea to: 3.\n"},
        {"MinArea above MaxArea", "MinArea = 50\nMaxArea = 10\n", 5, 15,
         "MinArea 50 is above MaxArea 10: no box can exceed the one and stay below the other; using MinArea "
         "5 "
         "and MaxArea 15."},
        {"a MaxArea below the default MinArea", "MaxArea = 3\n", 5, 15, "MinArea 5 is above MaxArea 3"},
        {"equal areas", "MinArea = 20\nMaxArea = 20\n", 20, 20, "Setting MaxArea to: 20."},
        {"a directory", nullptr, 5, 15, "cannot be read as a settings file (it is a directory)"},
    };
    for (const Case& c : cases) {
        const std::string path = test_clips::freshDirectory("settings-editors") + "/tracking.ini";
        if (c.text != nullptr) {
            // Binary mode writes the \r\n pairs and the byte-order mark exactly as given on every
            // platform.
            std::ofstream(path, std::ios::binary) << c.text;
        } else {
            std::filesystem::create_directory(path);
        }
        TrackingSettings settings;
        std::ostringstream report;
        EXPECT_TRUE(tracking_settings::read(path, settings, report)) << c.name;
        EXPECT_EQ(settings.minArea, c.minArea) << c.name;
        EXPECT_EQ(settings.maxArea, c.maxArea) << c.name;
        EXPECT_NE(report.str().find(c.reported), std::string::npos) << c.name << "\n" << report.str();
        EXPECT_EQ(report.str().find('\r'), std::string::npos) << c.name;
        EXPECT_EQ(tracking_settings::contradiction(settings), "") << c.name;
    }
}

TEST(TrackingSettings, SavedFileAndCommandLineGiveTheSameSettingsBack) {
    // The zeros check that a lowest allowed value is not taken for unset. maxArea 40 stays above
    // the default minArea 5, so read has no contradiction to reset.
    TrackingSettings tuned;
    tuned.resetTimer = 0;
    tuned.maxArea = 40;
    tuned.erosionElement = 0;
    tuned.maskPaddingY = 7;
    tuned.detector = DetectorKind::Background;
    const std::string path = test_clips::freshDirectory("settings-save") + "/tracking.ini";
    std::string error;
    ASSERT_TRUE(tracking_settings::write(path, tuned, error)) << error;
    TrackingSettings reread;
    std::ostringstream report;
    ASSERT_TRUE(tracking_settings::read(path, reread, report));
    EXPECT_TRUE(reread == tuned) << report.str();
    EXPECT_EQ(report.str().find("Invalid"), std::string::npos) << report.str();

    const std::string options = tracking_settings::commandLineOptions(tuned);
    EXPECT_NE(options.find("--detector background"), std::string::npos) << options;
    // The space after the number pins the whole value: without it, --max-area 40 would also match
    // 400.
    EXPECT_NE(options.find("--reset-timer 0 "), std::string::npos) << options;
    EXPECT_NE(options.find("--max-area 40 "), std::string::npos) << options;
    EXPECT_NE(options.find("--mask-padding-y 7"), std::string::npos) << options;

    // The parent directories do not exist, and write must fail with a message rather than create
    // them.
    EXPECT_FALSE(tracking_settings::write(path + ".missing/x/tracking.ini", tuned, error));
    EXPECT_NE(error.find("cannot write"), std::string::npos) << error;
}

}  // namespace
