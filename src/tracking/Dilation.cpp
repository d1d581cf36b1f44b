/*
 * Dilates images with a kernel whose shape and size come from two trackbars. setupUi ties the
 * trackbars to dilation_elem and dilation_size, but dilate uses a change only after update has
 * rebuilt kernel_dil.
 */
#include "tracking/Dilation.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/morphology_kernel.h"
#include "tracking/recycled_image.h"
#include "tracking/window_system.h"

namespace {
const cv::Point kWindowPosition(0, 0);
}

// The kernel is built from dilation_type and dilation_size, so those members must stay declared
// before kernel_dil.
Dilation::Dilation()
    : dilation_type(morphology_kernel::kDefaultShape),
      dilation_elem(morphology_kernel::kDefaultShape),
      dilation_size(morphology_kernel::kDefaultSize),
      kernel_dil(morphology_kernel::build(dilation_type, dilation_size)),
      max_elem(morphology_kernel::kMaxShape),
      max_kernel_size(morphology_kernel::kMaxSize) {}

Dilation::~Dilation() = default;

cv::Mat Dilation::dilate(const cv::Mat& input) {
    // Anchor (-1, -1) is the kernel's centre. With the default border value, pixels beyond the
    // edge do not affect the maximum.
    cv::dilate(input, recycled(output), kernel_dil, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
               cv::morphologyDefaultBorderValue());
    return output;
}

void Dilation::update() {
    dilation_type = morphology_kernel::shapeFromChoice(dilation_elem, dilation_type);
    kernel_dil = morphology_kernel::build(dilation_type, dilation_size);
}

void Dilation::setupUi() {
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kWindowPosition.x, kWindowPosition.y);
    window_system::bindTrackbar("Dilation Element:\n 0: Rect \n 1: Cross \n 2: Ellipse", kWindowName,
                                dilation_elem, max_elem);
    window_system::bindTrackbar("Dilation Kernel size: \n 1+x", kWindowName, dilation_size, max_kernel_size);
}
