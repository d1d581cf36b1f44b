#pragma once

#include <opencv2/core.hpp>

#include "run/layout_file.h"

namespace pictures {

// preview.png: the first panorama, scaled to at most kPreviewMaxWidth wide, with each camera's outline and
// number in its own colour and the zones where neighbouring cameras overlap, inside which the seams run,
// marked. A camera the calibration dropped or stacked on another shows at once.
constexpr int kPreviewMaxWidth = 1920;

// The colour of camera `video` (1 for the first) in the pictures, BGR.
cv::Scalar cameraColour(int video);

// The scale the preview gives a panorama of this width.
double previewScale(int panoramaWidth);

cv::Mat previewPicture(const cv::Mat& firstPanorama, const outputs::CalibrationLayout& layout);

}  // namespace pictures
