#pragma once

#include <opencv2/core.hpp>

// Blacks out everything but a padded rectangle around the search region, so that movement far from
// the last detection cannot pull the tracker away.
class Masking {
  public:
    static constexpr const char* kWindowName = "Masking";

    // Only the size of anOriginal matters: it fixes the frame the rectangle is clamped to.
    explicit Masking(cv::Mat anOriginal);
    virtual ~Masking();

    // Pads the search region (left, right, top, bot), clamps it to the frame and zeroes every pixel of
    // orig outside it, in place. The returned image shares orig's pixels. An inverted region (left > right,
    // top > bot, the detector's "no region yet") normalises to the frame less the padding border.
    cv::Mat mask(int left, int right, int top, int bot, cv::Mat orig);
    cv::Rect getRect();
    void setupUi();

    int maskLeft = 0;
    int maskRight = 0;
    int maskTop = 0;
    int maskBot = 0;
    cv::Point2f topLeftMask;
    cv::Point2f botRightMask;
    cv::Rect maskRect;
    cv::Mat zeroMask;
    cv::Mat original;
    cv::Mat masked;
    int maskPaddingX;
    int maskPaddingY;
    int maxMaskPaddingX;
    int maxMaskPaddingY;

  private:
    void clampToFrame(int left, int right, int top, int bot);
    void blackOutsideRect();
};
