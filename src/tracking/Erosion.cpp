/*
 * Erodes images with a kernel chosen through two trackbars. The fields bound in setupUi take
 * effect in two steps: update turns them into kernel_ero, and the next erode call applies it.
 */
#include "tracking/Erosion.h"

#include <opencv2/highgui.hpp>
#include <opencv2/imgproc.hpp>

#include "tracking/morphology_kernel.h"
#include "tracking/recycled_image.h"
#include "tracking/window_system.h"

namespace {
const cv::Point kWindowPosition(640, 0);
}

// Members are initialised in declaration order, and kernel_ero relies on erosion_type and
// erosion_size being set already.
Erosion::Erosion()
    : erosion_type(morphology_kernel::kDefaultShape),
      erosion_elem(morphology_kernel::kDefaultShape),
      erosion_size(morphology_kernel::kDefaultSize),
      kernel_ero(morphology_kernel::build(erosion_type, erosion_size)),
      max_elem(morphology_kernel::kMaxShape),
      max_kernel_size(morphology_kernel::kMaxSize) {}

Erosion::~Erosion() = default;

cv::Mat Erosion::erode(const cv::Mat& input) {
    // The default border value keeps pixels beyond the edge out of the minimum, so bright areas
    // touching the frame's edge are not eaten away from outside.
    cv::erode(input, recycled(output), kernel_ero, cv::Point(-1, -1), 1, cv::BORDER_CONSTANT,
              cv::morphologyDefaultBorderValue());
    return output;
}

void Erosion::update() {
    erosion_type = morphology_kernel::shapeFromChoice(erosion_elem, erosion_type);
    kernel_ero = morphology_kernel::build(erosion_type, erosion_size);
}

void Erosion::setupUi() {
    cv::namedWindow(kWindowName, cv::WINDOW_AUTOSIZE | cv::WINDOW_GUI_NORMAL);
    cv::moveWindow(kWindowName, kWindowPosition.x, kWindowPosition.y);
    window_system::bindTrackbar("Erosion Element:\n 0: Rect \n 1: Cross \n 2: Ellipse", kWindowName,
                                erosion_elem, max_elem);
    window_system::bindTrackbar("Erosion Kernel size: \n 1+x", kWindowName, erosion_size, max_kernel_size);
}
