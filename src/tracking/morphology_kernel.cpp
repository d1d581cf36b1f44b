/*
 * Accepts a trackbar's shape code only if OpenCV knows it, and builds square kernels from shape
 * and size.
 */
#include "tracking/morphology_kernel.h"

#include <opencv2/imgproc.hpp>

namespace morphology_kernel {

int shapeFromChoice(int chosenShape, int currentShape) {
    switch (chosenShape) {
        case cv::MORPH_RECT:
        case cv::MORPH_CROSS:
        case cv::MORPH_ELLIPSE:
            return chosenShape;
        default:
            return currentShape;
    }
}

cv::Mat build(int shape, int size) {
    // Anchor (-1, -1) means the centre; only the cross's shape depends on it.
    return cv::getStructuringElement(shape, cv::Size(size + 1, size + 1), cv::Point(-1, -1));
}

}  // namespace morphology_kernel
