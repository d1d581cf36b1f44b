/*
 * Checks how text settings become a StitchingSettings value and what is said about each on the
 * way. Some tests hand one key and value to applySetting, others feed whole files or streams
 * through readSettingsFile and readSettingLines. Each compares the exact report text and then, in
 * most tests, the stored fields, so a change of wording fails here just as a change of parsing
 * does. Two output streams are told apart: the report, with a line for each setting handled, and
 * the complaints, with the reason a number or a file was not usable. Every case starts from
 * freshly built settings, so no case depends on an earlier one.
 */
#include "stitching/run/stitching_settings.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "temp_directory.h"

namespace {

using testsupport::TempDirectory;
using testsupport::WorkingDirectory;
using testsupport::writeTextFile;

using S = StitchingSettings;

// What applying one key and value to settings reports.
std::string reportOf(S& settings, const std::string& key, const std::string& value) {
    // The report is captured in a local stream, so the returned text belongs to this one call,
    // while the settings are changed in place for the caller to inspect afterwards.
    std::ostringstream report;
    applySetting(settings, key, value, report);
    return report.str();
}

// One row of the table below. The key and value go to applySetting exactly as written, spaces and
// carriage returns included, and the message is the whole expected report without its final
// newline.
struct ValueCase {
    std::string key, value, message;
    std::function<bool(const S&)> stored;  // what the settings hold afterwards
};

// Covers both halves of the contract for each row: the text reported and the field stored. They
// are checked separately because the text echoes the raw value while the field holds the parsed
// one: " 0.75x" is reported as typed, yet stored as 0.75.
TEST(StitchingSettings, EveryKeyStoresOrRefusesItsValueWithItsOwnMessage) {
    // Untouched settings, copied into the [=] lambdas so that those rows follow whatever the
    // default is. Rows with a literal instead, such as 0.6, also pin the default itself.
    const S d;
    // Numbers are read from the front of the value: leading spaces and a plus sign pass and
    // trailing text is dropped, so " +12s" gives 12. A whole number too big for an int is clamped,
    // so 99999999999 gives 2147483647. Text without a number is refused for WorkMegapix but counts
    // as 0 for LengthOfVideo, which means the entire video. 1e-50 is above zero as written but too
    // small for a float, and is refused as 0 would be. Switches and names must match exactly: "1 "
    // is not "1", and "Ray" is not "ray".
    const std::vector<ValueCase> cases = {
        {"GPU", "1", "GPU set to true.", [](const S& s) { return s.try_gpu; }},
        {"GPU", "0", "GPU set to false.", [](const S& s) { return !s.try_gpu; }},
        {"GPU", "1 ", "Unknown value for GPU: 1 . Using default: false.",
         [](const S& s) { return !s.try_gpu; }},
        {"GPU", "1\r", "Unknown value for GPU: 1\r. Using default: false.",
         [](const S& s) { return !s.try_gpu; }},
        {"WorkMegapix", "-1", "Invalid value for WorkMegapix: -1. Using default: 0.6.",
         [](const S& s) { return s.work_megapix == 0.6; }},
        {"WorkMegapix", " 0.75x", "Setting WorkMegapix to:  0.75x.",
         [](const S& s) { return s.work_megapix == 0.75; }},
        {"WorkMegapix", "abc", "Invalid value for WorkMegapix: abc. Using default: 0.6.",
         [=](const S& s) { return s.work_megapix == d.work_megapix; }},
        {"WorkMegapix", "", "Invalid value for WorkMegapix: . Using default: 0.6.",
         [=](const S& s) { return s.work_megapix == d.work_megapix; }},
        {"SeamMegapix", "1e-300", "Invalid value for SeamMegapix: 1e-300. Using default: 0.1.",
         [](const S& s) { return s.seam_megapix == 0.1; }},
        {"SeamMegapix", "0.0", "Invalid value for SeamMegapix: 0.0. Using default: 0.1.",
         [=](const S& s) { return s.seam_megapix == d.seam_megapix; }},
        {"ConfidenceThreshold", "1e-50", "Invalid value for ConfidenceThreshold: 1e-50. Using default: 0.5.",
         [=](const S& s) { return s.confidence_threshold == d.confidence_threshold; }},
        {"ConfidenceThreshold", "0.1", "Setting ConfidenceThreshold to: 0.1.",
         [](const S& s) { return s.confidence_threshold == 0.1f; }},
        {"MatchConfidence", "0.65", "Setting MatchConfidence to: 0.65.",
         [](const S& s) { return s.match_confidence == 0.65f; }},
        {"MatchConfidence", "x", "Invalid value for MatchConfidence: x. Using default: 0.3.",
         [=](const S& s) { return s.match_confidence == d.match_confidence; }},
        {"BlendStrength", "0", "Invalid value for BlendStrength: 0. Using default: 5.",
         [=](const S& s) { return s.blend_strength == d.blend_strength; }},
        {"BlendStrength", "inf", "Invalid value for BlendStrength: inf. Using default: 5.",
         [=](const S& s) { return s.blend_strength == d.blend_strength; }},
        {"BlendStrength", "nan", "Invalid value for BlendStrength: nan. Using default: 5.",
         [=](const S& s) { return s.blend_strength == d.blend_strength; }},
        {"BlendStrength", "12.5", "Setting BlendStrength to: 12.5.",
         [](const S& s) { return s.blend_strength == 12.5f; }},
        {"FeatureType", "surf", "FeatureType set to \"surf\".",
         [](const S& s) { return s.features_type == "surf"; }},
        {"FeatureType", "orb", "FeatureTye set to \"orb\".",
         [](const S& s) { return s.features_type == "orb"; }},
        {"FeatureType", "sift", "Unknown value for FeatureType: sift. Using default: surf.",
         [](const S& s) { return s.features_type == "surf"; }},
        {"BACostFunction", "reproj", "BACostFunction set to \"reproj\".",
         [](const S& s) { return s.ba_cost_func == "reproj"; }},
        {"BACostFunction", "Ray", "Unknown value for BACostFunction: Ray. Using default: ray.",
         [](const S& s) { return s.ba_cost_func == "ray"; }},
        {"BARefineMask", "x_x_x", "BARefineMask set to: x_x_x.",
         [](const S& s) { return s.ba_refine_mask == "x_x_x"; }},
        {"BARefineMask", "xxxx", "Incorrect refinement mask length: xxxx. Using default: xxxxx.",
         [](const S& s) { return s.ba_refine_mask == "xxxxx"; }},
        {"BARefineMask", "xxxxxx", "Incorrect refinement mask length: xxxxxx. Using default: xxxxx.",
         [](const S& s) { return s.ba_refine_mask == "xxxxx"; }},
        {"DoWaveCorrect", "0", "DoWaveCorrect set to false.", [](const S& s) { return !s.do_wave_correct; }},
        {"DoWaveCorrect", "true", "Unknown value for DoWaveCorrect: true. Using default: true.",
         [](const S& s) { return s.do_wave_correct; }},
        {"WaveCorrect", "vertical", "WaveCorrect set to \"vertical\".",
         [](const S& s) { return s.wave_correct == cv::detail::WAVE_CORRECT_VERT; }},
        {"WaveCorrect", "auto", "Unknown value for WaveCorrect: auto. Using default: horizontal.",
         [](const S& s) { return s.wave_correct == cv::detail::WAVE_CORRECT_HORIZ; }},
        {"WarpType", "transverseMercator", "WarpType set to \"transverseMercator\".",
         [](const S& s) { return s.warp_type == "transverseMercator"; }},
        {"WarpType", "compressedPlanePortraitA1.5B1", "WarpType set to \"compressedPlanePortraitA1.5B1\".",
         [](const S& s) { return s.warp_type == "compressedPlanePortraitA1.5B1"; }},
        {"WarpType", "panini", "Unknown value for WarpType: panini. Using default: paniniA2B1.",
         [](const S& s) { return s.warp_type == "paniniA2B1"; }},
        {"ExpoCompensatorType", "gain", "ExpoCompensatorType set to \"gain\".",
         [](const S& s) { return s.exposure_compensator_type == 1; }},
        {"ExpoCompensatorType", "no", "ExpoCompensatorType set to \"no\".",
         [](const S& s) { return s.exposure_compensator_type == 0; }},
        {"ExpoCompensatorType", "2", "Unknown value for ExpoCompensatorType: 2. Using default: gainblocks.",
         [](const S& s) { return s.exposure_compensator_type == 2; }},
        {"SeamEstimation", "gccolor", "SeamEstimation set to \"gccolor\".",
         [](const S& s) { return s.seam_find_type == "gc_color"; }},
        {"SeamEstimation", "dpcolorgrad", "SeamEstimation set to \"dpcolorgrad\".",
         [](const S& s) { return s.seam_find_type == "dp_colorgrad"; }},
        {"SeamEstimation", "gc_color", "Unknown value for SeamEstimation: gc_color. Using default: gccolor.",
         [](const S& s) { return s.seam_find_type == "gc_color"; }},
        {"BlendType", "feather", "BlendType set to \"feather\".",
         [](const S& s) { return s.blend_type == 1; }},
        {"BlendType", "no", "BlendType set to \"no\".", [](const S& s) { return s.blend_type == 0; }},
        {"BlendType", "multi", "Unknown value for BlendType: multi. Using default: multiband.",
         [](const S& s) { return s.blend_type == 2; }},
        {"ShowStitchSeam", "1", "ShowStitchSeam set to true.", [](const S& s) { return s.showStitchSeam; }},
        {"ShowStitchSeam", "yes", "Unknown value for ShowStitchSeam: yes. Using default: false.",
         [](const S& s) { return !s.showStitchSeam; }},
        {"LengthOfVideo", "abc", "LengthOfVideo set to stitch entire video.",
         [](const S& s) { return s.lengthToStitch == 0; }},
        {"LengthOfVideo", "-5", "Invalid value for LengthOfVideo: -5. Using default: 0.",
         [](const S& s) { return s.lengthToStitch == 0; }},
        {"LengthOfVideo", " +12s", "LengthOfVideo set to stitch 12 seconds.",
         [](const S& s) { return s.lengthToStitch == 12; }},
        {"LengthOfVideo", "99999999999", "LengthOfVideo set to stitch 2147483647 seconds.",
         [](const S& s) { return s.lengthToStitch == 2147483647; }},
        {"RedoStitching", "4", "RedoStitching set to re-execute stitching pipeline every 4 seconds.",
         [](const S& s) { return s.redoStitching == 4; }},
        {"RedoStitching", "0", "RedoStitching set to never re-execute stitching pipeline.",
         [](const S& s) { return s.redoStitching == 0; }},
        {"CropBorders", "1", "CropBorders set to true.", [](const S& s) { return s.crop_borders; }},
        {"CropBorders", "yes", "Unknown value for CropBorders: yes. Using default: false.",
         [](const S& s) { return !s.crop_borders; }},
        {"PanoramaMaxWidth", "1920", "PanoramaMaxWidth set to 1920 pixels.",
         [](const S& s) { return s.panorama_max_width == 1920; }},
        {"PanoramaMaxWidth", "9000", "Invalid value for PanoramaMaxWidth: 9000. Using default: 8190.",
         [](const S& s) { return s.panorama_max_width == 8190; }},
        {"PanoramaMaxWidth", "wide", "Invalid value for PanoramaMaxWidth: wide. Using default: 8190.",
         [](const S& s) { return s.panorama_max_width == 8190; }},
        {"LensFiles", "left.yml, my lenses/middle.yml ,right.yml",
         "LensFiles set to: left.yml, my lenses/middle.yml, right.yml.",
         [](const S& s) {
             // Spaces around each comma are trimmed but those inside a name are kept, so " my
             // lenses/middle.yml " loses only its outer ones. An empty name between two commas
             // refuses the whole list, as the next row shows, rather than being skipped.
             return s.lens_files == std::vector<std::string>{"left.yml", "my lenses/middle.yml", "right.yml"};
         }},
        {"LensFiles", "left.yml,,right.yml",
         "Invalid value for LensFiles: \"left.yml,,right.yml\" (an empty file name). Using none.",
         [](const S& s) { return s.lens_files.empty(); }},
        {"gpu", "1", "Unknown category: gpu. Skipping.", [](const S& s) { return !s.try_gpu; }},
        {"GPU ", "1", "Unknown category: GPU . Skipping.", [](const S& s) { return !s.try_gpu; }},
    };
    // EXPECT rather than ASSERT lets the remaining rows run after a failure, and the streamed key
    // and value tell which row it was.
    for (const ValueCase& c : cases) {
        // Fresh for every row. Because a refused value therefore meets a field that still holds
        // its default, these rows cannot tell keeping the old value from resetting it; the test
        // that reads a whole file does that with BlendType.
        S settings;
        // This call also applies the value, so it has to come before the check of the stored
        // field. Comparing the full text means that an additional report line fails too.
        EXPECT_EQ(reportOf(settings, c.key, c.value), c.message + "\n") << c.key << " = " << c.value;
        EXPECT_TRUE(c.stored(settings)) << c.key << " = " << c.value;
    }
}

// Each number is accepted up to the edge of what its stage can work with, and refused past it with the
// usual "Invalid value" line on the report and the range on the complaints.
TEST(StitchingSettings, NumbersAreAcceptedUpToTheirStagesLimitsAndRefusedPastThemNamingTheRange) {
    // The complaint is the text after the "stitching.ini: " prefix and before the newline, both of
    // which are added when comparing.
    struct Case {
        std::string key, value;
        std::string complaint;  // empty: accepted
    };
    // Where a limit is inclusive, the rows sit on both sides of it: 64 is accepted and 63 refused
    // for PanoramaMaxWidth, 0.01 accepted and 0.0099 refused for WorkMegapix. An exclusive limit
    // is tested with the limit itself, as 1 for MatchConfidence. An accepted row must use a value
    // other than the key's default, or the last check in the loop below fails: 0 for RedoStitching
    // could not be listed here.
    const std::vector<Case> cases = {
        {"WorkMegapix", "0.01", ""},
        {"WorkMegapix", "0.0099", "WorkMegapix must be at least 0.01, not 0.0099."},
        {"WorkMegapix", "1e300", ""},
        {"SeamMegapix", "0.001", ""},
        {"SeamMegapix", "-0.1", "SeamMegapix must be at least 0.001, not -0.1."},
        {"ConfidenceThreshold", "1e-6", ""},
        {"ConfidenceThreshold", "-1", "ConfidenceThreshold must be above 0, not -1."},
        {"ConfidenceThreshold", "1e30", ""},
        {"MatchConfidence", "0.999", ""},
        {"MatchConfidence", "1", "MatchConfidence must be above 0 and below 1, not 1."},
        {"MatchConfidence", "-1", "MatchConfidence must be above 0 and below 1, not -1."},
        {"BlendStrength", "100", ""},
        {"BlendStrength", "100.5", "BlendStrength must be above 0 and at most 100, not 100.5."},
        {"BlendStrength", "-5", "BlendStrength must be above 0 and at most 100, not -5."},
        {"LengthOfVideo", "-1", "LengthOfVideo must be 0 or more, not -1."},
        {"RedoStitching", "-1", "RedoStitching must be 0 or more, not -1."},
        {"RedoStitching", "-2147483648", "RedoStitching must be 0 or more, not -2147483648."},
        {"RedoStitching", "2147483647", ""},
        {"PanoramaMaxWidth", "64", ""},
        {"PanoramaMaxWidth", "63", "PanoramaMaxWidth must be at least 64 and at most 8190, not 63."},
        {"PanoramaMaxWidth", "8191", "PanoramaMaxWidth must be at least 64 and at most 8190, not 8191."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.key + " = " + c.value);
        S settings;
        // Separate streams, so that a range text landing on the report, or a report line landing
        // on the complaints, is noticed.
        std::ostringstream report, complaints;
        applySetting(settings, c.key, c.value, report, complaints);
        const bool accepted = c.complaint.empty();
        // rfind with position 0 can match only at the very start, which makes this a "starts with"
        // test. The prefix stops before the default's own text, so the rows need not repeat it.
        // For BlendStrength = 100.5 the prefix is found and accepted is false, so both sides are
        // true; for 100 both are false.
        EXPECT_EQ(
            report.str().rfind("Invalid value for " + c.key + ": " + c.value + ". Using default: ", 0) == 0,
            !accepted)
            << report.str();
        // An accepted value must leave the complaints completely empty, not merely free of this
        // one message.
        EXPECT_EQ(complaints.str(), accepted ? "" : "stitching.ini: " + c.complaint + "\n");
        // Finds the key's entry by name and reads the field through it, so one check serves fields
        // of different types. The field must equal the default exactly when the value was refused:
        // 63 leaves PanoramaMaxWidth at 8190, while 64 replaces it.
        for (const NumericSetting& numeric : numericSettings()) {
            if (c.key == numeric.key) {
                EXPECT_EQ(numeric.valueIn(settings) == numeric.valueIn(S()), !accepted);
            }
        }
    }
}

// SyncOffsets: one whole number of frames per input, or 0 for none; anything else leaves them to be found.
TEST(StitchingSettings, SyncOffsetsTakesAWholeNumberPerInputOrZeroAndRefusesTheRest) {
    // An empty list alone is ambiguous, since both "0" and a refused value give one. The find flag
    // separates them: false means that no offsets are wanted, true that they are still to be
    // found.
    struct Case {
        std::string value, report, complaint;
        bool find;
        std::vector<int> given;
    };
    // Shared ending of the refusal lines. It names a way of finding the offsets instead of a
    // number, because the default here is not a fixed value.
    const std::string refused = ". Using default: found from the sound or the movement.\n";
    // Spaces around the numbers are accepted and echoed back unchanged. A lone 0 switches the
    // search off, but a lone 5 is refused. Only a whole number outside 0 to 1000000 earns a
    // complaint naming the range, even when it stands alone as 1000001 does; a missing comma, a
    // trailing comma, a fraction or an empty value gives just the refusal line. One bad number
    // discards the whole list: "0, 7, -1" keeps neither 0 nor 7.
    const std::vector<Case> cases = {
        {"0, 7, 13", "Setting SyncOffsets to: 0, 7, 13.\n", "", false, {0, 7, 13}},
        {" 5,0 ", "Setting SyncOffsets to:  5,0 .\n", "", false, {5, 0}},
        {"0", "SyncOffsets set to 0: start offsets are not looked for.\n", "", false, {}},
        {"1000000, 0", "Setting SyncOffsets to: 1000000, 0.\n", "", false, {1000000, 0}},
        {"0, 7, -1",
         "Invalid value for SyncOffsets: 0, 7, -1" + refused,
         "stitching.ini: SyncOffsets must be whole numbers of frames from 0 to 1000000, not -1.\n",
         true,
         {}},
        {"1000001",
         "Invalid value for SyncOffsets: 1000001" + refused,
         "stitching.ini: SyncOffsets must be whole numbers of frames from 0 to 1000000, not 1000001.\n",
         true,
         {}},
        {"5", "Invalid value for SyncOffsets: 5" + refused, "", true, {}},
        {"7 13", "Invalid value for SyncOffsets: 7 13" + refused, "", true, {}},
        {"0, 7,", "Invalid value for SyncOffsets: 0, 7," + refused, "", true, {}},
        {"1.5, 2", "Invalid value for SyncOffsets: 1.5, 2" + refused, "", true, {}},
        {"", "Invalid value for SyncOffsets: " + refused, "", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("SyncOffsets = " + c.value);
        S settings;
        std::ostringstream report, complaints;
        applySetting(settings, "SyncOffsets", c.value, report, complaints);
        EXPECT_EQ(report.str(), c.report);
        EXPECT_EQ(complaints.str(), c.complaint);
        // Checked together with the list below, since neither member tells the outcome by itself.
        EXPECT_EQ(settings.sync_offsets.find, c.find);
        EXPECT_EQ(settings.sync_offsets.given, c.given);
    }
}

TEST(StitchingSettings, EveryProjectionNameIsAccepted) {
    // The names are case-sensitive and are stored as written. A projection added to the accepted
    // names needs adding here as well to be covered.
    for (const char* name : {"paniniA2B1", "plane", "cylindrical", "spherical", "fisheye", "stereographic",
                             "compressedPlaneA2B1", "compressedPlaneA1.5B1", "compressedPlanePortraitA2B1",
                             "compressedPlanePortraitA1.5B1", "paniniA1.5B1", "paniniPortraitA2B1",
                             "paniniPortraitA1.5B1", "mercator", "transverseMercator"}) {
        S settings;
        // Cleared first because paniniA2B1 is already the default: without this, that name would
        // pass even if it were accepted and never stored.
        settings.warp_type = "";
        EXPECT_EQ(reportOf(settings, "WarpType", name), std::string("WarpType set to \"") + name + "\".\n");
        EXPECT_EQ(settings.warp_type, name);
    }
}

TEST(StitchingSettings, FileIsReadLineByLineWithCommentsSeparatorAndLaterLinesWinning) {
    TempDirectory dir;
    // Makes the bare file name used below refer to this test's own directory. It is declared after
    // dir, so it is destroyed before it.
    WorkingDirectory inside(dir.path());
    // A line is a comment only if # is its first character, and then the " = " inside it does not
    // matter; the indented one is reported as badly formatted. The separator is an equals sign
    // with a space on each side, so GPU=1 is skipped. The split is at the first separator, leaving
    // "x = x" as the mask, which passes because it has the required five characters. One line ends
    // in \r\n and the last has no line end at all, and both must still be read.
    writeTextFile("stitching.ini",
                  "# a comment = with a separator\n"
                  "\n"
                  "  # not a comment\n"
                  "GPU=1\n"
                  "WarpType = plane\n"
                  "WarpType = spherical\n"
                  "BlendType = feather\n"
                  "BlendType = wrong\n"
                  "BARefineMask = x = x\n"
                  "RedoStitching = 3\r\n"
                  "LengthOfVideo = 7");
    std::ostringstream report;
    const S settings = readSettingsFile(kSettingsFile, report);
    // Lines are reported in file order after the heading, and both WarpType lines appear because
    // each is applied as it is read. The blank line and the real comment leave no trace.
    EXPECT_EQ(report.str(),
              "----- Stitching Pipeline Settings -----\n"
              "Line is incorrectly formatted:   # not a comment\n"
              "--- Skipping this line. ---\n"
              "Line is incorrectly formatted: GPU=1\n"
              "--- Skipping this line. ---\n"
              "WarpType set to \"plane\".\n"
              "WarpType set to \"spherical\".\n"
              "BlendType set to \"feather\".\n"
              "Unknown value for BlendType: wrong. Using default: multiband.\n"
              "BARefineMask set to: x = x.\n"
              "RedoStitching set to re-execute stitching pipeline every 3 seconds.\n"
              "LengthOfVideo set to stitch 7 seconds.\n");
    // The skipped GPU=1 line must not have taken effect.
    EXPECT_FALSE(settings.try_gpu);
    EXPECT_EQ(settings.warp_type, "spherical");
    EXPECT_EQ(settings.blend_type, 1);  // the rejected later line keeps the earlier value
    EXPECT_EQ(settings.ba_refine_mask, "x = x");
    EXPECT_EQ(settings.redoStitching, 3);
    EXPECT_EQ(settings.lengthToStitch, 7);
}

TEST(StitchingSettings, WindowsLineEndsAndAByteOrderMarkAreNoPartOfAKeyOrValue) {
    // Only the report is compared here. It is enough to show where a key or value begins and ends,
    // because the messages quote them as they were understood.
    struct Case {
        std::string file, report;
    };
    // Exactly one carriage return is removed from the end of a line. With "\r\r\n" the second one
    // stays in the value, so "1\r" is not the "1" that GPU accepts. A line holding only "\r"
    // counts as blank and gives no report.
    const std::vector<Case> cases = {
        {"\xEF\xBB\xBF"
         "BlendType = feather\r\nGPU = 1\r\n",
         "BlendType set to \"feather\".\nGPU set to true.\n"},
        {"\r\n# a comment\r\nWarpType = plane\r\nShowStitchSeam = 1",
         "WarpType set to \"plane\".\nShowStitchSeam set to true.\n"},
        // Only the file's first bytes can be a byte-order mark; within a line it is a character like others.
        {"GPU = 1\n\xEF\xBB\xBFGPU = 0\n",
         "GPU set to true.\nUnknown category: \xEF\xBB\xBFGPU. Skipping.\n"},
        {"GPU = 1\r\r\n", "Unknown value for GPU: 1\r. Using default: false.\n"},
    };
    for (const Case& c : cases) {
        std::istringstream file(c.file);
        std::ostringstream report;
        // Reads from a stream, so neither a file nor a working directory is needed, and the
        // expected text lacks the heading that readSettingsFile puts first.
        readSettingLines(file, report);
        EXPECT_EQ(report.str(), c.report) << c.file;
    }
}

TEST(StitchingSettings, ADirectoryInPlaceOfTheFileIsSaidAndGivesTheDefaults) {
    TempDirectory dir;
    WorkingDirectory inside(dir.path());
    // A directory takes the settings file's name, so the path exists but holds no lines to read.
    std::filesystem::create_directory(kSettingsFile);
    std::ostringstream report, complaints;
    const S settings = readSettingsFile(kSettingsFile, report, complaints);
    // The report is the same as for a missing file; only the complaint tells the two situations
    // apart.
    EXPECT_EQ(report.str(),
              "----- Stitching Pipeline Settings -----\n"
              "Could not open stitching.ini. Using default settings.\n");
    EXPECT_EQ(complaints.str(), "stitching.ini: is a directory, not a settings file.\n");
    // One field stands in for the rest here; the next test goes through the defaults at length.
    EXPECT_EQ(settings.blend_type, S().blend_type);
}

TEST(StitchingSettings, MissingFileKeepsEveryDefault) {
    TempDirectory dir;
    WorkingDirectory inside(dir.path());
    std::ostringstream report;
    const S s = readSettingsFile(kSettingsFile, report);
    // A missing file is not fatal: the heading is still written, one line says that the defaults
    // are used, and the settings come back usable.
    EXPECT_EQ(report.str(),
              "----- Stitching Pipeline Settings -----\n"
              "Could not open stitching.ini. Using default settings.\n");
    // Literals are used rather than a comparison with S(), which would hold whatever the defaults
    // were. Changing a default therefore means changing it here, and also in the messages of the
    // table above that quote it.
    EXPECT_EQ(s.try_gpu, false);
    EXPECT_EQ(s.work_megapix, 0.6);
    EXPECT_EQ(s.seam_megapix, 0.1);
    // The f suffix matters for float fields: 0.3 has no exact binary form, so a float holding it
    // would not equal the double 0.3. The megapixel values above are compared as doubles for the
    // same reason.
    EXPECT_EQ(s.confidence_threshold, 0.5f);
    EXPECT_EQ(s.features_type, "surf");
    EXPECT_EQ(s.ba_cost_func, "ray");
    EXPECT_EQ(s.ba_refine_mask, "xxxxx");
    EXPECT_EQ(s.do_wave_correct, true);
    EXPECT_EQ(s.wave_correct, cv::detail::WAVE_CORRECT_HORIZ);
    EXPECT_EQ(s.warp_type, "paniniA2B1");
    // The same number that the table above expects when gainblocks is the default; 1 is gain and 0
    // is no compensation.
    EXPECT_EQ(s.exposure_compensator_type, 2);
    EXPECT_EQ(s.match_confidence, 0.3f);
    // The stored name differs from the one written in the settings file, which is gccolor;
    // gc_color in the file is refused.
    EXPECT_EQ(s.seam_find_type, "gc_color");
    EXPECT_EQ(s.blend_type, 2);
    EXPECT_EQ(s.blend_strength, 5.0f);
    EXPECT_EQ(s.showStitchSeam, false);
    // Zero has a meaning of its own in these two fields: stitch the entire video, and never redo
    // the stitching.
    EXPECT_EQ(s.lengthToStitch, 0);
    EXPECT_EQ(s.redoStitching, 0);
}

}  // namespace
