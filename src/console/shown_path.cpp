/*
 * Quotes a path for messages; an empty one becomes "", not nothing.
 */
#include "console/shown_path.h"

namespace console {

std::string shownPath(const std::string& path) {
    if (path.find_first_of(" \t\n\r\"'") == std::string::npos && !path.empty()) return path;
    return "\"" + path + "\"";
}

}  // namespace console
