// The settings value's own check: what a run refuses before any work, for a value built in code rather
// than read from the file (the reader's refusals are tested with the reader).
#include "stitching/stitching_settings.h"

#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "stitching/run/stitching_run.h"
#include "temp_directory.h"

namespace {

using S = StitchingSettings;

// Table of single changes to otherwise default settings. Limits are probed from both sides where
// they are inclusive: 0.01 passes and 0.009 does not, 100 passes and 150 does not. NaN has a case
// of its own because comparisons with it are false, so a test written as "value < minimum" would
// let it through.
TEST(StitchingSettingsCheck, NamesTheKeyTheRangeOrTheChoicesAndTheValueAtFault) {
    struct Case {
        std::function<void(S&)> change;
        std::string fault;  // empty: sound
    };
    const std::vector<Case> cases = {
        {[](S&) {}, ""},
        {[](S& s) { s.work_megapix = 0.01; }, ""},
        {[](S& s) { s.work_megapix = 0.009; }, "WorkMegapix must be at least 0.01, not 0.009"},
        {[](S& s) { s.seam_megapix = std::nan(""); }, "SeamMegapix must be at least 0.001, not nan"},
        {[](S& s) { s.confidence_threshold = 0; }, "ConfidenceThreshold must be above 0, not 0"},
        {[](S& s) { s.match_confidence = 1; }, "MatchConfidence must be above 0 and below 1, not 1"},
        {[](S& s) { s.blend_strength = 100; }, ""},
        {[](S& s) { s.blend_strength = 150; }, "BlendStrength must be above 0 and at most 100, not 150"},
        {[](S& s) { s.lengthToStitch = -1; }, "LengthOfVideo must be 0 or more, not -1"},
        {[](S& s) { s.redoStitching = -2147483647 - 1; }, "RedoStitching must be 0 or more, not -2147483648"},
        {[](S& s) { s.panorama_max_width = 8191; },
         "PanoramaMaxWidth must be at least 64 and at most 8190, not 8191"},
        {[](S& s) { s.features_type = "sift"; }, "FeatureType must be one of surf, orb, not \"sift\""},
        {[](S& s) { s.ba_cost_func = ""; }, "BACostFunction must be one of ray, reproj, not \"\""},
        {[](S& s) { s.warp_type = "pinhole"; }, "WarpType must be one of paniniA2B1, plane, cylindrical"},
        // The file's word is not what the value holds.
        {[](S& s) { s.seam_find_type = "gccolor"; }, "SeamEstimation must be one of gc_color, no,"},
        {[](S& s) { s.exposure_compensator_type = 5; },
         "ExpoCompensatorType must be one of gainblocks (2), no (0), gain (1), not 5"},
        {[](S& s) { s.blend_type = 3; },
         "BlendType must be one of multiband (2), no (0), feather (1), not 3"},
        {[](S& s) { s.ba_refine_mask = "xxxx"; }, "BARefineMask must be five characters, not \"xxxx\""},
        {[](S& s) { s.wave_correct = cv::detail::WAVE_CORRECT_AUTO; },
         "WaveCorrect must be horizontal (0) or vertical (1), not 2"},
        {[](S& s) {
             s.lens_files = {"left.yml", ""};
         },
         "LensFiles must not hold an empty file name"},
        {[](S& s) {
             // check() is not told how many inputs there are, so a list of three offsets is sound
             // by itself.
             s.sync_offsets = {false, {0, 7, 13}};
         },
         ""},
        {[](S& s) {
             // Neither found nor given is sound too: an empty list is not held to the
             // one-offset-per-input rule.
             s.sync_offsets = {false, {}};
         },
         ""},
        {[](S& s) {
             // The first member asks for the offsets to be found, which contradicts a list that
             // already gives them.
             s.sync_offsets = {true, {0, 7}};
         },
         "SyncOffsets cannot be both found and given"},
        {[](S& s) {
             // A single offset cannot match any run, since stitching needs at least two videos.
             s.sync_offsets = {false, {7}};
         },
         "SyncOffsets must give one offset per input, not 1"},
        {[](S& s) {
             // One past the upper limit; the leading 0 is valid, so the message must name the
             // second offset.
             s.sync_offsets = {false, {0, 1000001}};
         },
         "SyncOffsets must be whole numbers of frames from 0 to 1000000, not 1000001"},
    };
    for (size_t i = 0; i < cases.size(); ++i) {
        // Fresh defaults for each case, so one case's change cannot leak into the next.
        S settings;
        cases[i].change(settings);
        const std::string fault = settings.check();
        SCOPED_TRACE("case " + std::to_string(i) + ": " + fault);
        // rfind(text, 0) tries position 0 alone, which makes it a "starts with" test and lets the
        // table shorten long lists of choices. An empty text would match any message that way, so
        // sound cases are compared for equality instead.
        if (cases[i].fault.empty())
            EXPECT_EQ(fault, "");
        else
            EXPECT_EQ(fault.rfind(cases[i].fault, 0), 0u);
    }
}

// A value no stage can work with stops the run before it opens an input, and the previous panorama stays.
TEST(StitchingSettingsCheck, ARunRefusesAFaultyValueBeforeAnyWork) {
    testsupport::TempDirectory work;
    // Declared after work and therefore destroyed before it, while the directory object still
    // exists.
    testsupport::WorkingDirectory inWork(work.path());
    // The stream is a temporary: it closes at the end of this statement, so the text is on disk
    // before the run starts.
    std::ofstream(work.file(kOutputVideo)) << "an earlier panorama";
    S settings;
    settings.blend_strength = 0;
    testing::internal::CaptureStderr();
    // Neither input file has been created. A run that opened its inputs first would fail over
    // them, and the message checked below would not come first.
    const int result = StitchingRun(settings, {work.file("left.avi"), work.file("right.avi")}).run();
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(result, -1);
    EXPECT_EQ(errors.rfind("The stitching settings cannot be used: BlendStrength must be above 0 and at most "
                           "100, not 0.\n",
                           0),
              0u)
        << errors;
    // Reading the old text back shows that the run neither truncated nor replaced the output.
    std::ifstream kept(work.file(kOutputVideo));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(kept), {}), "an earlier panorama");
}

}  // namespace
