/*
 * Checks what the readers of the pan points and ROI files make of good, odd and broken YAML. Each
 * case writes its text to a scratch directory, points the reader's global file name at it, calls
 * the reader with both output streams captured, and compares the filled maps and the exact text
 * printed. An unusable file must leave the maps empty and give a single warning line, while a
 * missing one is silently the same as no entries. The file names are globals that stay set after a
 * test, so a test must set the one it uses before it calls the reader.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "pan_test_support.h"
#include "panning/pan_tables.h"
#include "panning/writeClippedVideo.h"

namespace {

// Stands for no file. It is compared as a pointer, so a case with the text "" still creates a
// file, and that empty file must give a warning where a missing one gives none.
const char* const kMissing = nullptr;

// Shared by the pan point and ROI tests; the ROI cases leave times empty, as that reader fills
// only locations.
struct PanFileCase {
    std::string name;
    const char* yaml;  // kMissing: no file at all
    std::map<int, float> times;
    std::map<int, int> locations;
    std::string printed;  // standard output, exact
    std::string warning;  // a part of the one line on standard error, or empty for none
};

// An empty expectation demands silence. Otherwise the expected part must occur somewhere in the
// text, and the text must hold exactly one line break, so a second warning or a stray library
// message fails.
void expectWarning(const std::string& warned, std::string expected, const std::string& fileName) {
    if (expected.empty()) {
        EXPECT_EQ(warned, "");
        return;
    }
    // The tables are written before the scratch path is known, so they hold a seven letter
    // placeholder that is swapped here for the real file name. The string is taken by value so
    // that it can be changed.
    const size_t placeholder = expected.find("PANFILE");
    if (placeholder != std::string::npos) expected.replace(placeholder, 7, fileName);
    EXPECT_NE(warned.find(expected), std::string::npos) << warned;
    EXPECT_EQ(std::count(warned.begin(), warned.end(), '\n'), 1) << warned;
}

TEST(PanFileReading, PanPointsFollowTheReadersConversions) {
    // Start frames are echoed one per line in file order, after conversion: 4.6 is echoed and
    // stored as 5, and 812.4 becomes 812. An entry without frame_start lands on key 0. With two
    // entries for frame 5 both are echoed, but the maps keep only the second, 3.0 s to 1500.
    const std::vector<PanFileCase> cases = {
        {"two pans",
         "%YAML:1.0\n---\npanPoints:\n   -\n      frame_start: 10\n      seconds: 1.5\n      location: 900\n"
         "   -\n      frame_start: 40\n      seconds: 2\n      location: 300\n",
         {{10, 1.5f}, {40, 2.0f}},
         {{10, 900}, {40, 300}},
         "10\n40\n",
         ""},
        {"keys in any order, flow style",
         "%YAML:1.0\n---\npanPoints:\n  - {location: 700, seconds: 0.5, frame_start: 3}\n",
         {{3, 0.5f}},
         {{3, 700}},
         "3\n",
         ""},
        {"missing keys read as zero",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 7}\n  - {seconds: 1.0, location: 5}\n",
         {{7, 0.0f}, {0, 1.0f}},
         {{7, 0}, {0, 5}},
         "7\n0\n",
         ""},
        {"duplicate start frames: both echoed, the later wins",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5, seconds: 1.0, location: 100}\n"
         "  - {frame_start: 5, seconds: 3.0, location: 1500}\n",
         {{5, 3.0f}},
         {{5, 1500}},
         "5\n5\n",
         ""},
        {"reals in int fields are rounded",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 4.6, seconds: 1.0, location: 812.4}\n",
         {{5, 1.0f}},
         {{5, 812}},
         "5\n",
         ""},
        {"empty sequence, with a run id", "%YAML:1.0\n---\nrunId: \"r1\"\npanPoints: []\n", {}, {}, "", ""},
        {"no panPoints key", "%YAML:1.0\n---\nother: 1\n", {}, {}, "", ""},
        {"missing file", kMissing, {}, {}, "", ""},
        {"malformed YAML",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5\n   oops: [\n",
         {},
         {},
         "",
         "WARNING: Ignoring the pan file \"PANFILE\": it cannot be read as YAML"},
        {"tab characters",
         "%YAML:1.0\n---\npanPoints:\n\t- {frame_start: 5}\n",
         {},
         {},
         "",
         "WARNING: Ignoring the pan file \"PANFILE\""},
        {"no YAML header", "panPoints:\n  - {frame_start: 5}\n", {}, {}, "", "\"PANFILE\""},
        {"empty file", "", {}, {}, "", "\"PANFILE\""},
        {"top-level sequence", "%YAML:1.0\n---\n- {frame_start: 5}\n", {}, {}, "", "\"PANFILE\""},
        // Inputs on which the library's reader throws std::length_error, or never returns.
        {"an empty key",
         "%YAML:1.0\n---\npanPoints:\n  - {frame_start: 5, : 1}\n",
         {},
         {},
         "",
         "\"PANFILE\": it cannot be read as YAML"},
        {"an empty key at the end", "%YAML:1.0\n      t:0\n      :", {}, {}, "", "cannot be read as YAML"},
        {"a binary tag without a body",
         "%YAML:1.0\n---\npanPoints:!!binary\n  - {location: 700, seconds: 0.5, frame_start: 3}\n 1, 2]\n",
         {},
         {},
         "",
         "\"PANFILE\": the YAML reader did not finish within 2 s"},
    };
    for (const PanFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        // getPanningPoints takes no path; it reads the file that this global names, so it must be
        // set before the call.
        panPointsFilename = dir.file("panDataPointsOut.yaml");
        if (c.yaml != kMissing) pantest::writeTextFile(panPointsFilename, c.yaml);
        // Fresh maps for each case, so that entries of an earlier one cannot hide a reader that
        // stores nothing.
        std::map<int, float> times;
        std::map<int, int> locations;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        getPanningPoints(times, locations);
        expectWarning(testing::internal::GetCapturedStderr(), c.warning, panPointsFilename);
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(times, c.times);
        EXPECT_EQ(locations, c.locations);
    }
}

TEST(PanFileReading, TargetYAndWidthAreOptionalAndTheLaterEntryOfAFrameWinsWithOrWithoutThem) {
    pantest::TempDir dir;
    panPointsFilename = dir.file("panDataPointsOut.yaml");
    // Frame 9 comes twice, first with a target y and a width, then with neither. The later entry
    // has to remove the earlier one's optional values as well, or a pan to 400 would keep the y of
    // 200 and the width of 1000 from the entry it replaces.
    pantest::writeTextFile(
        panPointsFilename,
        "%YAML:1.0\n---\npanPoints:\n"
        "  - {frame_start: 2, seconds: 1.0, location: 900, location_y: 610.6, width: 1500}\n"
        "  - {frame_start: 5, seconds: 0.5, location: 700, width: 0}\n"
        "  - {frame_start: 9, seconds: 0.5, location: 300, location_y: 200, width: 1000}\n"
        "  - {frame_start: 9, seconds: 0.5, location: 400}\n");
    PanTables tables;
    testing::internal::CaptureStdout();
    readPanPoints(panPointsFilename, tables);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "2\n5\n9\n9\n");
    EXPECT_EQ(tables.panningLocationMap, (std::map<int, int>{{2, 900}, {5, 700}, {9, 400}}));
    // 610.6 is rounded to 611. Frame 5 gives no y, and frame 9 lost its y to the later entry, so
    // neither has a key here.
    EXPECT_EQ(tables.panningLocationYMap, (std::map<int, int>{{2, 611}}));
    // A width of 0 is given (and clamped when the pan starts), unlike one that is left out.
    EXPECT_EQ(tables.panningWidthMap, (std::map<int, int>{{2, 1500}, {5, 0}}));
}

TEST(PanFileReading, RoiPointsAreReadSilently) {
    // ROI entries use the key frame where pan points use frame_start. They follow the same rules
    // otherwise: 9.6 is rounded to 10, and the second entry for frame 4 replaces 313 with 20.
    const std::vector<PanFileCase> cases = {
        {"entries",
         "%YAML:1.0\n---\npanPoints:\n  - {frame: 4, location: 313}\n  - {frame: 6, location: 9.6}\n"
         "  - {frame: 4, location: 20}\n",
         {},
         {{4, 20}, {6, 10}},
         "",
         ""},
        {"missing file", kMissing, {}, {}, "", ""},
        {"malformed", "%YAML:1.0\n---\npanPoints: [\n", {}, {}, "", "Ignoring the pan file"},
    };
    for (const PanFileCase& c : cases) {
        SCOPED_TRACE(c.name);
        pantest::TempDir dir;
        roiPointsFilename = dir.file("initialROIDataOpenCV.yaml");
        if (c.yaml != kMissing) pantest::writeTextFile(roiPointsFilename, c.yaml);
        std::map<int, int> locations;
        testing::internal::CaptureStdout();
        testing::internal::CaptureStderr();
        getROIPoints(locations);
        expectWarning(testing::internal::GetCapturedStderr(), c.warning, roiPointsFilename);
        // The expected text is empty in every case here, since this reader does not echo its
        // frames.
        EXPECT_EQ(testing::internal::GetCapturedStdout(), c.printed);
        EXPECT_EQ(locations, c.locations);
    }
}

}  // namespace
