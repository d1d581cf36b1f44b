#pragma once

#include <string>

namespace console {

// A path as a message shows it: in double quotes when it holds a space or another character that would
// make it hard to tell where it ends (a tab, a quote, a line end), as it is otherwise.
std::string shownPath(const std::string& path);

}  // namespace console
