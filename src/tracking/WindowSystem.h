#pragma once

#include <string>

// Whether highgui can open its windows in this process. Debian's highgui runs on Qt 5, which aborts the
// whole process (an uncatchable SIGABRT) when its platform cannot start, so the tracking stage asks first.
namespace window_system {

// True when windows can be opened; otherwise false with a one-line explanation in reason.
bool canOpenWindows(std::string& reason);

}  // namespace window_system

namespace window_system {

// A trackbar on window that sets value through its callback and starts at value's current setting.
// Binding the trackbar to the int itself is deprecated by OpenCV (and warned about on every run); the
// stage still reads the member afresh on every frame.
void bindTrackbar(const std::string& trackbar, const std::string& window, int& value, int maximum);

}  // namespace window_system
