#pragma once
// Photographs of a flat checkerboard through a lens whose model is known: the board drawn on its plane, seen
// from a given pose by a pinhole camera, and every pixel moved where the lens's distortion puts it (each
// photograph pixel samples the board where its undistorted ray meets the board's plane). What the lens tests
// measure a lens from, and what they straighten.
#include <opencv2/core.hpp>
#include <vector>

namespace testsupport {

struct TestLens {
    cv::Size size{480, 360};
    cv::Matx33d cameraMatrix{380, 0, 236, 0, 384, 182, 0, 0, 1};
    // Strong barrel distortion with a little tangential: the corners move about 20 pixels.
    cv::Mat distortion = (cv::Mat_<double>(1, 5) << -0.28, 0.09, 0.0012, -0.0008, 0.0);
};

struct BoardPose {
    cv::Vec3d rotation;  // Rodrigues vector of the board's plane
    cv::Vec3d centre;    // of the board, millimetres in the camera's frame (z forward)
};

// A board of innerCorners with squares of squareMm, one square of white margin around it, on grey.
cv::Mat boardPhoto(const TestLens& lens, cv::Size innerCorners, double squareMm, const BoardPose& pose);

// Nine poses that show the board whole, tilted by up to 37 degrees every way and across the picture, for a
// 9x6 board of 20 mm squares seen by the TestLens: what a careful user photographs.
std::vector<BoardPose> calibrationPoses();

// How far from a straight line the rows of a board's corners lie: the largest distance of a corner from the
// line fitted to its row, in pixels. Negative when no board is found.
double rowBending(const cv::Mat& photo, cv::Size innerCorners);

}  // namespace testsupport
