#include "tracking/Masking.h"

#include <opencv2/highgui.hpp>

#include "tracking/window_system.h"

namespace {
constexpr int kDefaultPaddingX = 120;
constexpr int kDefaultPaddingY = 50;
constexpr unsigned char kOpen = 255;
const cv::Point kWindowPosition(0, 540);
}  // namespace

Masking::Masking(cv::Mat anOriginal)
    : zeroMask(cv::Mat::zeros(anOriginal.size(), CV_8UC1)),
      original(anOriginal),
      maskPaddingX(kDefaultPaddingX),
      maskPaddingY(kDefaultPaddingY),
      maxMaskPaddingX(anOriginal.cols),
      maxMaskPaddingY(anOriginal.rows) {}

Masking::~Masking() = default;

cv::Mat Masking::mask(int left, int right, int top, int bot, cv::Mat orig) {
    masked = orig;
    clampToFrame(left, right, top, bot);
    topLeftMask = cv::Point2f(static_cast<float>(maskLeft), static_cast<float>(maskTop));
    botRightMask = cv::Point2f(static_cast<float>(maskRight), static_cast<float>(maskBot));
    // The two-corner constructor normalises, so an inverted region still gives a proper rectangle.
    maskRect = cv::Rect(cv::Point(maskLeft, maskTop), cv::Point(maskRight, maskBot));
    blackOutsideRect();
    return masked;
}

void Masking::clampToFrame(int left, int right, int top, int bot) {
    const int width = original.cols;
    const int height = original.rows;
    maskLeft = left - maskPaddingX > 0 ? left - maskPaddingX : 0;
    maskRight = right + maskPaddingX < width ? right + maskPaddingX : width;
    maskTop = top - maskPaddingY > 0 ? top - maskPaddingY : 0;
    maskBot = bot + maskPaddingY < height ? bot + maskPaddingY : height;
}

void Masking::blackOutsideRect() {
    // A region outside the frame (never supplied by the detector) must not reach past the image.
    const cv::Rect open = maskRect & cv::Rect(0, 0, original.cols, original.rows);
    // zeroMask's buffer is reused from frame to frame; it is rebuilt in full every call.
    zeroMask.create(original.size(), CV_8UC1);
    zeroMask.setTo(0);
    zeroMask(open).setTo(kOpen);
    // Zeroing the four bands around the rectangle gives the same pixels as masking with the inverse of
    // zeroMask, without a full-frame pass over the image.
    const int width = masked.cols;
    const int height = masked.rows;
    masked(cv::Rect(0, 0, width, open.y)).setTo(0);
    masked(cv::Rect(0, open.br().y, width, height - open.br().y)).setTo(0);
    masked(cv::Rect(0, open.y, open.x, open.height)).setTo(0);
    masked(cv::Rect(open.br().x, open.y, width - open.br().x, open.height)).setTo(0);
}

cv::Rect Masking::getRect() { return maskRect; }

void Masking::setupUi() {
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kWindowPosition.x, kWindowPosition.y);
    window_system::bindTrackbar("Mask Padding X", kWindowName, maskPaddingX, maxMaskPaddingX);
    window_system::bindTrackbar("Mask Padding Y", kWindowName, maskPaddingY, maxMaskPaddingY);
}
