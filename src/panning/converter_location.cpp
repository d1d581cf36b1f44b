/*
 * Probes the candidate paths in turn and returns the first that is a regular file, or a result
 * with empty strings when none is.
 */
#include "panning/converter_location.h"

#include <filesystem>
#include <system_error>

const char* const kWorkingDirectoryConverter = "src/panning/json_to_pan_file.py";

namespace {
const char* const kConverterName = "json_to_pan_file.py";
const char* const kInstalledConverterDirectory = "../share/scenecast";

bool isFile(const std::filesystem::path& path) {
    std::error_code error;
    // The error_code overload makes an inaccessible path count as absent instead of throwing.
    return std::filesystem::is_regular_file(path, error);
}
}  // namespace

ConverterLocation findConverter(const std::string& programDirectory) {
    if (isFile(kWorkingDirectoryConverter)) return {kWorkingDirectoryConverter, "working directory"};
    if (programDirectory.empty()) return {};
    const std::filesystem::path program(programDirectory);
    const std::filesystem::path beside = program / kConverterName;
    if (isFile(beside)) return {beside.string(), "beside the program"};
    // Purely textual: "/opt/bin/../share/scenecast" becomes "/opt/share/scenecast", without
    // following symbolic links.
    const std::filesystem::path installed =
        (program / kInstalledConverterDirectory / kConverterName).lexically_normal();
    if (isFile(installed)) return {installed.string(), "installed"};
    return {};
}
