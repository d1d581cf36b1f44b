#pragma once
// A camera's lens: the pinhole camera matrix and the distortion coefficients (OpenCV's model: k1, k2, p1,
// p2[, k3[, k4, k5, k6[, s1..s4[, tx, ty]]]]) for pictures of one size, as scenecast-lens measures them from
// photographs of a checkerboard and as the stitcher reads them (the LensFiles setting) to straighten every
// frame before anything else sees it. Kept in a small YAML file of OpenCV's FileStorage.
#include <opencv2/core.hpp>
#include <optional>
#include <string>

struct LensModel {
    cv::Size imageSize;            // of the pictures the model was measured on
    cv::Matx33d cameraMatrix;      // fx 0 cx / 0 fy cy / 0 0 1, in pixels of imageSize
    cv::Mat distortion;            // 1 x N, CV_64F, N one of 4, 5, 8, 12, 14
    double reprojectionError = 0;  // RMS, pixels, of the measurement
    int boards = 0;                // photographs it was measured on
    double squareMm = 0;           // the board's square side

    // The same lens for pictures of another size with the same aspect (a video scaled from the photos'
    // sensor size): the matrix scales, the distortion stays. Nothing when the aspects differ by more than
    // a pixel, as a crop would need the crop's offset.
    std::optional<LensModel> forPictureSize(cv::Size size) const;
};

// Writes the model to path; false with the reason in error.
bool writeLensFile(const std::string& path, const LensModel& model, std::string& error);
// The model in path; nothing, with a reason that names the file, when it cannot be read or is no lens.
std::optional<LensModel> readLensFile(const std::string& path, std::string& error);
