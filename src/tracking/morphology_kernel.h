#pragma once

#include <opencv2/core.hpp>

// Shared by Dilation and Erosion, whose kernels follow the same rules.
namespace morphology_kernel {

// Shape codes as the trackbars offer them: 0 rectangle, 1 cross, 2 ellipse.
constexpr int kDefaultShape = 2;
constexpr int kMaxShape = 2;
constexpr int kDefaultSize = 1;
constexpr int kMaxSize = 21;

// The shape chosen on a trackbar when it names a known shape, else the shape already in use.
int shapeFromChoice(int chosenShape, int currentShape);

// A (size + 1) x (size + 1) structuring element: size 0 is the 1 x 1 identity kernel, the default
// size 1 a 2 x 2 kernel.
cv::Mat build(int shape, int size);

}  // namespace morphology_kernel
