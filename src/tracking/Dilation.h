#pragma once

#include <opencv2/core.hpp>

// Grey-level dilation of the masked difference image; widens bright areas so that nearby blobs merge.
class Dilation {
  public:
    static constexpr const char* kWindowName = "Dilation";

    Dilation();
    virtual ~Dilation();

    // A new image: the input dilated with kernel_dil; the input is left unchanged.
    cv::Mat dilate(const cv::Mat& input);
    // Rebuilds kernel_dil from the trackbar choices; called between frames so a change acts on the next one.
    void update();
    void setupUi();

    int dilation_type;
    int dilation_elem;
    int dilation_size;
    cv::Mat kernel_dil;
    int max_elem;
    int max_kernel_size;

  private:
    cv::Mat output;  // see recycled()
};
