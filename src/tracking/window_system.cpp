/*
 * Finds out whether windows can open, then supplies their trackbars and pictures. When Qt would
 * run on X11, a trial connection is made first and its failure becomes the reason given to the
 * caller. A view is built in a fixed order: the band's height is taken from the budget, the
 * picture is scaled to the rest, and text and boxes are drawn on the new image, not on the
 * caller's. The mask highlighting is a separate step that returns a picture of the frame's own
 * size.
 */
#include "tracking/window_system.h"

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
    // Without a colon find gives npos and substr keeps the whole text. "offscreen:opt" becomes
    // "offscreen", and ":opt" becomes empty and so falls back to xcb.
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

    // RTLD_NOW makes unresolved symbols fail here rather than at a later call, and RTLD_LOCAL
    // keeps the library's symbols from being used to resolve other libraries.
    void* library = dlopen(kXcbLibrary, RTLD_NOW | RTLD_LOCAL);
    if (!library) {
        reason = std::string("cannot load ") + kXcbLibrary + " to reach the X display";
        return false;
    }
    // dlsym gives null for a missing symbol, so all three are looked up and tested before the
    // first call; if one is missing, accepted stays false.
    auto connect = reinterpret_cast<Connect>(dlsym(library, "xcb_connect"));
    auto hasError = reinterpret_cast<HasError>(dlsym(library, "xcb_connection_has_error"));
    auto disconnect = reinterpret_cast<Disconnect>(dlsym(library, "xcb_disconnect"));
    bool accepted = false;
    if (connect && hasError && disconnect) {
        int screen = 0;
        // A null display name makes libxcb read DISPLAY itself, the same variable that
        // displayName() quotes in the message.
        void* connection = connect(nullptr, &screen);
        // xcb_connect never returns null: a failed connection is an error object that must be freed too.
        accepted = connection && hasError(connection) == 0;
        if (connection) disconnect(connection);
    }
    // Only after disconnect, whose code lives in this library; the function pointers are invalid
    // from here on.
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
    // Appended to the cause that x11DisplayAccepts() has already written, so the operator gets
    // cause and remedy on one line.
    reason += "; set DISPLAY to a running X server, or QT_QPA_PLATFORM=offscreen to track without a screen";
    return false;
}

}  // namespace window_system

namespace window_system {

void bindTrackbar(const std::string& trackbar, const std::string& window, int& value, int maximum) {
    // Copied first because the callback writes to value whenever the trackbar moves.
    const int initial = value;
    // The lambda captures nothing, so it converts to the plain function pointer OpenCV expects.
    // The address of value is kept with the trackbar, so that int must outlive it.
    cv::createTrackbar(
        trackbar, window, nullptr, maximum,
        [](int position, void* member) { *static_cast<int*>(member) = position; }, &value);
    cv::setTrackbarPos(trackbar, window, initial);
}

}  // namespace window_system

namespace window_system {

double fittingScale(cv::Size picture, cv::Size budget) {
    // A picture without area would divide by zero below.
    if (picture.width <= 0 || picture.height <= 0) return 1;
    // The tighter side decides: 1920x1080 in 640x400 gives 0.333 and 0.370, so 0.333 is used. The
    // 1.0 stops enlargement.
    return std::min({1.0, static_cast<double>(budget.width) / picture.width,
                     static_cast<double>(budget.height) / picture.height});
}

namespace {
const cv::Scalar kBandColour(48, 48, 48);
const cv::Scalar kTextColour(255, 255, 255);
const cv::Scalar kHighlightColour(255, 255, 0);  // cyan, BGR: far from the scene's and the boxes' colours
constexpr double kDimming = 0.4;
constexpr double kFullHighlight = 16;  // a mask value that is lit fully
constexpr int kFont = cv::FONT_HERSHEY_SIMPLEX;
constexpr double kFontScale = 0.5;
}  // namespace

const char* const kKeyHelp = "keys: Space pause/step, Enter resume, s save settings, Esc stop";

cv::Mat composeView(const cv::Mat& picture, cv::Size budget, const std::vector<std::string>& band,
                    const std::vector<ViewBox>& boxes) {
    // Two lines take 2 * 20 + 8 = 48 pixels; an empty band takes none. The extra 8 leave room for
    // letters that reach below the last baseline.
    const int bandHeight = band.empty() ? 0 : kBandLineHeight * static_cast<int>(band.size()) + 8;
    const double scale =
        fittingScale(picture.size(), {budget.width, std::max(1, budget.height - bandHeight)});
    cv::Mat scaled;
    if (scale >= 1) {
        // This shares the caller's pixels. The steps below only read them or convert into a new
        // buffer, so the caller's picture stays unmarked.
        scaled = picture;
    } else {
        cv::resize(picture, scaled, cv::Size(), scale, scale, cv::INTER_AREA);
    }
    // The view has three channels, and copyTo fills a region of it only when the types match.
    if (scaled.channels() == 1) cv::cvtColor(scaled, scaled, cv::COLOR_GRAY2BGR);
    int widest = scaled.cols;
    for (const std::string& line : band) {
        int baseline = 0;
        // Text starts 6 pixels in, and 12 leaves the same margin on the right. A line wider than
        // the picture widens the view instead of being cut.
        widest = std::max(widest, cv::getTextSize(line, kFont, kFontScale, 1, &baseline).width + 12);
    }
    cv::Mat view(bandHeight + scaled.rows, widest, CV_8UC3, kBandColour);
    scaled.copyTo(view(cv::Rect(0, bandHeight, scaled.cols, scaled.rows)));
    for (std::size_t i = 0; i < band.size(); ++i) {
        cv::putText(view, band[i], cv::Point(6, kBandLineHeight * static_cast<int>(i + 1)), kFont, kFontScale,
                    kTextColour, 1, cv::LINE_AA);
    }
    // A header onto the view's own pixels: boxes use coordinates relative to the picture, and are
    // clipped at its edges instead of running into the band.
    cv::Mat picturePart = view(cv::Rect(0, bandHeight, scaled.cols, scaled.rows));
    const double boxScale = std::min(scale, 1.0);
    for (const ViewBox& box : boxes) {
        // Boxes arrive in full-size coordinates. At a scale of 0.333 a box 1 pixel wide rounds to
        // 0, so the size is held at 1 or more to keep it visible.
        const cv::Rect shown(cvRound(box.box.x * boxScale), cvRound(box.box.y * boxScale),
                             std::max(1, cvRound(box.box.width * boxScale)),
                             std::max(1, cvRound(box.box.height * boxScale)));
        cv::rectangle(picturePart, shown, box.colour, kViewBoxThickness, cv::LINE_8);
    }
    return view;
}

cv::Mat highlighted(const cv::Mat& frame, const cv::Mat& mask) {
    cv::Mat colour;
    if (frame.channels() == 1) {
        cv::cvtColor(frame, colour, cv::COLOR_GRAY2BGR);
    } else {
        colour = frame;
    }
    cv::Mat strength;
    cv::Mat sized = mask;
    // Nearest neighbour copies mask values as they are; interpolation would invent values between
    // lit and unlit pixels.
    if (mask.size() != frame.size()) cv::resize(mask, sized, frame.size(), 0, 0, cv::INTER_NEAREST);
    // Maps the mask to a weight: 4 becomes 0.25 and 16 becomes 1, while 255 becomes about 15.9 and
    // is cut to 1 by the truncation below.
    sized.convertTo(strength, CV_32F, 1.0 / kFullHighlight);
    cv::threshold(strength, strength, 1.0, 1.0, cv::THRESH_TRUNC);
    cv::Mat base;
    colour.convertTo(base, CV_32FC3, kDimming);
    cv::Mat lit(frame.size(), CV_32FC3, kHighlightColour);
    cv::Mat weight;
    // mul works channel by channel, so the single weight is repeated for blue, green and red.
    cv::cvtColor(strength, weight, cv::COLOR_GRAY2BGR);
    const cv::Mat unlit = cv::Scalar::all(1.0) - weight;
    // A grey pixel of 100 is dimmed to 40; at weight 0.25 blue and green become 40 * 0.75 + 255 *
    // 0.25 = 93.75, and red, absent from the highlight, 30.
    const cv::Mat mixed = base.mul(unlit) + lit.mul(weight);
    cv::Mat view;
    mixed.convertTo(view, CV_8UC3);
    return view;
}

void showFitted(const std::string& window, const cv::Mat& picture, cv::Size budget,
                const std::vector<std::string>& band, const std::vector<ViewBox>& boxes) {
    cv::imshow(window, composeView(picture, budget, band, boxes));
}

}  // namespace window_system
