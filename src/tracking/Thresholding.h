#pragma once

#include <opencv2/core.hpp>

// Turns the filtered difference image into the binary 0/255 image the motion detector searches.
class Thresholding {
  public:
    static constexpr const char* kWindowName = "Thresholding";

    Thresholding();
    virtual ~Thresholding();

    // 255 where a pixel is strictly brighter than threshold_sens, 0 elsewhere; the input is left unchanged.
    cv::Mat threshold(const cv::Mat& input);
    void setupUi();

    int threshold_sens;
    int max_threshold_sens;

  private:
    cv::Mat output;  // see recycled()
};
