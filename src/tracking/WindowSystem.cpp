#include "tracking/WindowSystem.h"

#include <dlfcn.h>

#include <algorithm>
#include <cstdlib>
#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

namespace {

// Qt 5 picks its platform from QT_QPA_PLATFORM ("name" or "name:options") and uses X11 (xcb) when unset.
constexpr const char* kPlatformVariable = "QT_QPA_PLATFORM";
constexpr const char* kX11Platform = "xcb";
constexpr const char* kXcbLibrary = "libxcb.so.1";

std::string qtPlatform() {
    const char* value = std::getenv(kPlatformVariable);
    std::string platform = value ? value : "";
    platform = platform.substr(0, platform.find(':'));
    return platform.empty() ? kX11Platform : platform;
}

std::string displayName() {
    const char* display = std::getenv("DISPLAY");
    return display && *display ? std::string("\"") + display + "\"" : "(DISPLAY is not set)";
}

// Opens and closes one X connection the way Qt's xcb platform does, through libxcb loaded at run time so
// that building needs no X development files. Only a server that completes the connection set-up
// (authorisation included) counts; a socket that merely exists does not.
bool x11DisplayAccepts(std::string& reason) {
    using Connect = void* (*)(const char*, int*);
    using HasError = int (*)(void*);
    using Disconnect = void (*)(void*);

    void* library = dlopen(kXcbLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = std::string("cannot load ") + kXcbLibrary + " to reach the X display";
        return false;
    }
    auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
    bool accepted = false;
    if (connect && hasError && disconnect) {
        int screen = 0;
        void* connection = connect(nullptr, &screen);
        // xcb_connect never returns null: a failed connection is an error object that must be freed too.
        accepted = connection && hasError(connection) == 0;
        if (connection) disconnect(connection);
    }
    dlclose(library);
    if (!accepted) reason = "no X display accepts a connection at " + displayName();
    return accepted;
}

}  // namespace

namespace window_system {

bool canOpenWindows(std::string& reason) {
    // Other platforms (offscreen, minimal, vnc, ...) need no X server; a platform named explicitly is the
    // user's choice and is trusted.
    if (qtPlatform() != kX11Platform) return true;
    if (x11DisplayAccepts(reason)) return true;
    reason += "; set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen to track without a screen";
    return false;
}

}  // namespace window_system

namespace window_system {

void bindTrackbar(const std::string& trackbar, const std::string& window, int& value, int maximum) {
    const int initial = value;
    cv::createTrackbar(
        trackbar, window, nullptr, maximum,
        [](int position, void* member) { *static_cast<int*>(member) = position; }, &value);
    cv::setTrackbarPos(trackbar, window, initial);
}

}  // namespace window_system

namespace window_system {

double fittingScale(cv::Size picture, cv::Size budget) {
    if (picture.width <= 0 || picture.height <= 0) return 1;
    return std::min({1.0, static_cast<double>(budget.width) / picture.width,
                     static_cast<double>(budget.height) / picture.height});
}

void drawOverlay(cv::Mat& view, const std::vector<std::string>& overlay) {
    const int font = cv::FONT_HERSHEY_SIMPLEX;
    const double size = 0.5;
    const int lineHeight = 20;
    int widest = 0;
    for (const std::string& line : overlay) {
        int baseline = 0;
        widest = std::max(widest, cv::getTextSize(line, font, size, 1, &baseline).width);
    }
    if (overlay.empty()) return;
    const cv::Rect band = cv::Rect(0, 0, widest + 12, lineHeight * static_cast<int>(overlay.size()) + 8) &
                          cv::Rect(0, 0, view.cols, view.rows);
    view(band).setTo(cv::Scalar::all(0));
    for (std::size_t i = 0; i < overlay.size(); ++i) {
        cv::putText(view, overlay[i], cv::Point(6, lineHeight * static_cast<int>(i + 1)), font, size,
                    cv::Scalar::all(255), 1, cv::LINE_AA);
    }
}

void showFitted(const std::string& window, const cv::Mat& picture, cv::Size budget,
                const std::vector<std::string>& overlay) {
    const double scale = fittingScale(picture.size(), budget);
    cv::Mat view;
    if (scale >= 1) {
        view = overlay.empty() ? picture : picture.clone();
    } else {
        cv::resize(picture, view, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    drawOverlay(view, overlay);
    cv::imshow(window, view);
}

}  // namespace window_system
