// Fuzz target of the settings reader: any bytes as a settings file. Whatever the file holds, reading it must
// end, report every line it reads (one line per setting, two per malformed line), and leave every setting
// with a value its stage can work with. A broken invariant aborts, which the fuzzer reports with the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/settings_lines.h"
#include "stitching/composition/blender.h"
#include "stitching/find_features.h"
#include "stitching/run/stitching_settings.h"
#include "stitching/seam_compensator.h"
#include "stitching/warp_images.h"

namespace {

void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "settings reader: broken invariant: %s\n", invariant);
    std::abort();
}

template <typename Names, typename Match>
bool anyOf(const Names& names, Match match) {
    for (const auto& name : names)
        if (match(name)) return true;
    return false;
}

size_t countLines(const std::string& text) {
    size_t lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
}

// Report lines the reader owes the file: one per "Key = value" line, two per other line that is neither empty
// nor a comment (once its line end and a byte-order mark are taken off).
size_t reportLinesOwed(const std::string& file) {
    std::istringstream in(file);
    SettingsLines lines(in);
    std::string line;
    size_t owed = 0;
    while (lines.next(line)) {
        if (line.empty() || line[0] == '#') continue;
        owed += line.find(" = ") == std::string::npos ? 2 : 1;
    }
    return owed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string file(reinterpret_cast<const char*>(data), size);
    std::istringstream lines(file);
    std::ostringstream report, complaints;
    const StitchingSettings s = readSettingLines(lines, report, complaints);

    require(countLines(report.str()) == reportLinesOwed(file), "one report line per setting line");
    for (const NumericSetting& numeric : numericSettings())
        require(numeric.range.contains(numeric.valueIn(s)), numeric.key);
    require(anyOf(kFeatureTypes, [&](const char* name) { return s.features_type == name; }), "FeatureType");
    require(anyOf(kWarpTypes, [&](const char* name) { return s.warp_type == name; }), "WarpType");
    require(anyOf(kSeamFinders, [&](const SeamFinderName& name) { return s.seam_find_type == name.type; }),
            "SeamEstimation");
    require(anyOf(kExposureCompensators,
                  [&](const CompensatorName& name) { return s.exposure_compensator_type == name.type; }),
            "ExpoCompensatorType");
    require(anyOf(kBlendTypes, [&](const BlendTypeName& name) { return s.blend_type == name.type; }),
            "BlendType");
    require(s.ba_cost_func == "ray" || s.ba_cost_func == "reproj", "BACostFunction");
    require(s.ba_refine_mask.size() == 5, "BARefineMask");
    require(s.syncOffsets.find ? s.syncOffsets.given.empty() : s.syncOffsets.given.size() != 1,
            "SyncOffsets");
    for (int frames : s.syncOffsets.given) require(frames >= 0 && frames <= kMaxSyncOffset, "SyncOffsets");
    require(
        s.wave_correct == cv::detail::WAVE_CORRECT_HORIZ || s.wave_correct == cv::detail::WAVE_CORRECT_VERT,
        "WaveCorrect");
    return 0;
}
