/*
 * Rewrites settings text line by line: on a line that starts with the lens key, each relative name
 * in the comma-separated value is resolved against the base directory, and the other lines pass
 * through with their own line endings.
 */
#include "lens_file_paths.h"

#include <sstream>

namespace {

// The stitcher reads a line as key, " = ", value.
const std::string kLensFilesLine = "LensFiles = ";

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

std::string absoluteList(const std::string& value, const std::filesystem::path& base) {
    std::stringstream names(value);
    std::string name, list;
    bool first = true;
    while (std::getline(names, name, ',')) {
        std::string file = trimmed(name);
        // An empty name between commas stays empty; joined to base it would become the directory
        // itself. With base /home/u, "a.yml, ../b.yml" becomes "/home/u/a.yml, /home/b.yml".
        if (!file.empty() && std::filesystem::path(file).is_relative())
            file = (base / file).lexically_normal().string();
        list += (first ? "" : ", ") + file;
        first = false;
    }
    return list;
}

}  // namespace

std::string withAbsoluteLensFiles(const std::string& settingsText, const std::filesystem::path& base) {
    std::string result;
    std::size_t start = 0;
    while (start < settingsText.size()) {
        std::size_t end = settingsText.find('\n', start);
        if (end == std::string::npos) end = settingsText.size();
        std::string line = settingsText.substr(start, end - start);
        const bool carriageReturn = !line.empty() && line.back() == '\r';
        if (carriageReturn) line.pop_back();
        // rfind from position 0 matches only at the line's start, so an indented key is left
        // alone, as is a blank value.
        if (line.rfind(kLensFilesLine, 0) == 0 && !trimmed(line.substr(kLensFilesLine.size())).empty())
            line = kLensFilesLine + absoluteList(line.substr(kLensFilesLine.size()), base);
        result += line + (carriageReturn ? "\r" : "") + (end < settingsText.size() ? "\n" : "");
        start = end + 1;
    }
    return result;
}
