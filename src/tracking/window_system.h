#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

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

namespace window_system {

// The five windows tile a 1920x1080 screen: three filter windows 640 wide above, two 960 wide below,
// with room left under each picture for its trackbars.
const cv::Size kFilterPictureBudget(640, 400);
const cv::Size kTrackingPictureBudget(960, 410);

// The scale at which a picture of this size fits the budget (at most 1: small pictures keep their size).
double fittingScale(cv::Size picture, cv::Size budget);

// The height of one line of a window's band, and the line width of a box in any view.
constexpr int kBandLineHeight = 20;
constexpr int kViewBoxThickness = 3;

// A box to draw in a view, in the full-size picture's coordinates.
struct ViewBox {
    cv::Rect box;
    cv::Scalar colour;
};

// What a window shows: the band's lines (light text on dark grey) in rows of their own above the picture,
// so that no line covers it, and the picture scaled to fit what the band leaves of the budget, with the
// boxes drawn on it at kViewBoxThickness whatever the scale. Only the view is scaled: what the stages
// compute, and the tracker's coordinates, stay those of the full-size frame.
cv::Mat composeView(const cv::Mat& picture, cv::Size budget, const std::vector<std::string>& band,
                    const std::vector<ViewBox>& boxes = {});

// Shows composeView's view in the window.
void showFitted(const std::string& window, const cv::Mat& picture, cv::Size budget,
                const std::vector<std::string>& band = {}, const std::vector<ViewBox>& boxes = {});

// A filter's output shown where it is in the scene: the frame (colour or grey) darkened to 40%, and every
// pixel where mask is non-zero lit in a bright colour, fully from a value of 16 on, so that the faint
// differences the threshold works on show too. A mask of another size is scaled to the frame's.
cv::Mat highlighted(const cv::Mat& frame, const cv::Mat& mask);

// The line that tells an operator the keys.
extern const char* const kKeyHelp;

}  // namespace window_system
