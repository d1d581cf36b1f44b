#pragma once

#include <opencv2/core.hpp>
#include <vector>

// The default motion tracker's decision chain, rebuilt from its published rules so that the sample's
// subject can be checked against it: three-frame differencing, search-region mask, 2x2 elliptic
// dilation and erosion, threshold at 6, then outer contours counted and their common box measured.
class DifferencingChain {
  public:
    explicit DifferencingChain(cv::Size frameSize);
    // Feeds the next colour frame; true when the tracker would report a detection for it.
    bool feed(const cv::Mat& frame);
    int contours() const { return contours_; }
    cv::Rect box() const { return box_; }

  private:
    cv::Size size_;
    std::vector<cv::Mat> grey_;
    int contours_ = 0;
    cv::Rect box_;
    cv::Rect searchRegion_;  // empty: the whole frame less the padding
    int framesWithoutDetection_ = 0;
};
