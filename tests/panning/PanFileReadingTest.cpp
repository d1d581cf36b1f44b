/*
 * Feeds small YAML files to getPanningPoints and getROIPoints and compares the maps they fill and
 * what they print. Both readers take their file name from a global variable, panPointsFilename or
 * roiPointsFilename, which has to be set before the call. A missing file leaves the maps empty
 * without a word, while one that exists but cannot be used leaves them empty with a one-line
 * warning.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "PanTestSupport.h"
#include "panning/writeClippedVideo.h"

namespace {

// Cases are compared with this by pointer, so a missing file stays distinct from an empty one,
// which is written with no text in it.
const char* const kMissing = nullptr;

struct PanFileCase {
    std::string name;
    const char* yaml;  // kMissing: no file at all
    // Both maps have the frame number as their key, so a frame can hold one pan only. The ROI
    // cases leave this one empty and do not check it.
    std::map<int, float> times;
    std::map<int, int> locations;
    std::string printed;  // exact, or with a leading '~' a part of it
};

void expectPrinted(const std::string& printed, const std::string& expected) {
    if (!expected.empty() && expected[0] == '~') {
        EXPECT_NE(printed.find(expected.substr(1)), std::string::npos) << printed;
        // Exactly one newline: the warning must be a single line, and nothing else may be printed
        // with it.
        EXPECT_EQ(std::count(printed.begin(), printed.end(), '\n'), 1) << printed;
    } else {
        EXPECT_EQ(printed, expected);
    }
}

TEST(PanFileReading, PanPointsFollowTheReadersConversions) {
    // An entry without frame_start becomes a pan at frame 0 instead of being dropped. Reals are
    // rounded to the nearest whole number: 4.6 gives frame 5 and 812.4 gives location 812. The
    // echo lists start frames in file order, repeats included, whereas the maps keep the last
    // entry for a frame.
    const std::vector<PanFileCase> cases = {
        {"two pans",
         "%YAML:1.0\n---\npanPoints:\n   -\n      frame_start: 10\n      seconds: 1.5\n      location: 900\n"
         "   -\n      frame_start: 40\n      seconds: 2\n      location: 300\n",
         {{10, 1.5f}, {40, 2.0f}},
         {{10, 900}, {40, 300}},
         "10\n40\n"},
        {"keys in any order, flow style",
         "%YAML:1.0\n---\npanPoints:\n  - {location: 700, seconds: 0.5, frame_start: 3}\n",
         {{3, 0.5f}},
         {{3, 700}},
         "3\n"},
        {"missing keys read as zero",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 7}\n  - {seconds: 1.0, location: 5}\n",
         {{7, 0.0f}, {0, 1.0f}},
         {{7, 0}, {0, 5}},
         "7\n0\n"},
        {"duplicate start frames: both echoed, the later wins",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5, seconds: 1.0, location: 100}\n"
         "  - {frame_start: 5, seconds: 3.0, location: 1500}\n",
         {{5, 3.0f}},
         {{5, 1500}},
         "5\n5\n"},
        {"reals in int fields are rounded",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 4.6, seconds: 1.0, location: 812.4}\n",
         {{5, 1.0f}},
         {{5, 812}},
         "5\n"},
        {"empty sequence", "%YAML:1.0\n---\npanPoints: []\n", {}, {}, ""},
        {"no panPoints key", "%YAML:1.0\n---\nother: 1\n", {}, {}, ""},
        {"missing file", kMissing, {}, {}, ""},
        {"malformed YAML",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5\n   oops: [\n",
         {},
         {},
         "~WARNING: Ignoring the pan file \"PANFILE\": it cannot be read as YAML"},
        {"tab characters",
         "%YAML:1.0\n---\npanPoints:\n\t- {frame_start: 5}\n",
         {},
         {},
         "~WARNING: Ignoring the pan file \"PANFILE\""},
        {"no YAML header", "panPoints:\n  - {frame_start: 5}\n", {}, {}, "~\"PANFILE\""},
        {"empty file", "", {}, {}, "~\"PANFILE\""},
        {"top-level sequence", "%YAML:1.0\n---\n- {frame_start: 5}\n", {}, {}, "~\"PANFILE\""},
    };
    for (const PanFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new directory for each case, so no file from an earlier one can stand in for the
        // missing one.
        pantest::TempDir dir;
        panPointsFilename = dir.file("panDataPointsOut.yaml");
        if (c.yaml != kMissing) pantest::writeTextFile(panPointsFilename, c.yaml);
        std::map<int, float> times;
        std::map<int, int> locations;
        testing::internal::CaptureStdout();
        getPanningPoints(times, locations);
        std::string expected = c.printed;
        // The warning quotes the full path, which is known only once the directory exists. The 7
        // is the length of the word PANFILE.
        const size_t placeholder = expected.find("PANFILE");
        if (placeholder != std::string::npos) expected.replace(placeholder, 7, panPointsFilename);
        expectPrinted(testing::internal::GetCapturedStdout(), expected);
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(locations, c.locations);
    }
}

TEST(PanFileReading, RoiPointsAreReadSilently) {
    // Here the key is "frame". Frame 4 occurs twice and keeps the later 20, 9.6 rounds to 10, and
    // no frame numbers are echoed. Only an unreadable file makes this reader print.
    const std::vector<PanFileCase> cases = {
        {"entries",
         "%YAML:1.0\n---\npanPoints:\n  - {frame: 4, location: 313}\n  - {frame: 6, location: 9.6}\n"
         "  - {frame: 4, location: 20}\n",
         {},
         {{4, 20}, {6, 10}},
         ""},
        {"missing file", kMissing, {}, {}, ""},
        {"malformed", "%YAML:1.0\n---\npanPoints: [\n", {}, {}, "~Ignoring the pan file"},
    };
    for (const PanFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        roiPointsFilename = dir.file("initialROIDataOpenCV.yaml");
        if (c.yaml != kMissing) pantest::writeTextFile(roiPointsFilename, c.yaml);
        std::map<int, int> locations;
        testing::internal::CaptureStdout();
        getROIPoints(locations);
        expectPrinted(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(locations, c.locations);
    }
}

}  // namespace
