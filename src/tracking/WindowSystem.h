#pragma once

#include <string>

// Whether highgui can open its windows in this process. Debian's highgui runs on Qt 5, which aborts the
// whole process (an uncatchable SIGABRT) when its platform cannot start, so the tracking stage asks first.
namespace window_system {

// True when windows can be opened; otherwise false with a one-line explanation in reason.
bool canOpenWindows(std::string& reason);

}  // namespace window_system
