#pragma once

#include <opencv2/core.hpp>

// Grey-level erosion after the dilation; shrinks bright areas back, so the pair closes small gaps.
class Erosion {
  public:
    static constexpr const char* kWindowName = "Erosion";

    Erosion();
    virtual ~Erosion();

    // A new image: the input eroded with kernel_ero; the input is left unchanged.
    cv::Mat erode(const cv::Mat& input);
    // Rebuilds kernel_ero from the trackbar choices; called between frames so a change acts on the next one.
    void update();
    void setupUi();

    int erosion_type;
    int erosion_elem;
    int erosion_size;
    cv::Mat kernel_ero;
    int max_elem;
    int max_kernel_size;

  private:
    cv::Mat output;  // see recycled()
};
