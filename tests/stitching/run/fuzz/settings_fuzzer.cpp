// Fuzz target of the settings reader: any bytes as a settings file. Whatever the file holds, reading it must
// end, report every line it reads (one line per setting, two per malformed line), and leave every setting
// with a value its stage can work with (StitchingSettings::check). A broken invariant aborts, which the
// fuzzer reports with the input.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "common/settings_lines.h"
#include "stitching/run/stitching_settings.h"

namespace {

void require(bool holds, const char* invariant) {
    if (holds) return;
    std::fprintf(stderr, "settings reader: broken invariant: %s\n", invariant);
    std::abort();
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
    const std::string fault = s.check();
    require(fault.empty(), fault.c_str());
    return 0;
}
