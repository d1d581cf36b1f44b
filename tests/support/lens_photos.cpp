/*
 * Makes synthetic board photographs by working backwards: each photograph pixel is turned into an
 * undistorted ray, the ray is met with the tilted board plane, and the colour is read from a flat
 * drawing of the board. rowBending measures the opposite way, finding the corners in a picture and
 * checking how straight their rows are. Lengths on the board are in millimetres, and a fixed
 * number of texture pixels per square ties them to the drawing.
 */
#include "lens_photos.h"

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace testsupport {

namespace {

constexpr int kTexturePixelsPerSquare = 24;
constexpr int kMarginSquares = 1;

// The board as a picture: squares of kTexturePixelsPerSquare, a white margin, the first inner corner at
// texture pixel (origin, origin).
cv::Mat boardTexture(cv::Size innerCorners, int& origin) {
    // n inner corners lie between n + 1 squares, plus the margin on both sides: a 9x6 board gives
    // 12 by 9 squares, or 288 by 216 pixels.
    const int squaresAcross = innerCorners.width + 1 + 2 * kMarginSquares;
    const int squaresDown = innerCorners.height + 1 + 2 * kMarginSquares;
    cv::Mat texture(squaresDown * kTexturePixelsPerSquare, squaresAcross * kTexturePixelsPerSquare, CV_8UC3,
                    cv::Scalar::all(255));
    for (int row = 0; row <= innerCorners.height; ++row)
        for (int column = 0; column <= innerCorners.width; ++column) {
            if ((row + column) % 2 != 0) continue;
            const cv::Rect square((column + kMarginSquares) * kTexturePixelsPerSquare,
                                  (row + kMarginSquares) * kTexturePixelsPerSquare, kTexturePixelsPerSquare,
                                  kTexturePixelsPerSquare);
            texture(square).setTo(cv::Scalar::all(20));
        }
    // The first inner corner lies past the margin and one whole square, so at 48. This is the zero
    // point of the board's millimetre coordinates.
    origin = (kMarginSquares + 1) * kTexturePixelsPerSquare;
    return texture;
}

}  // namespace

cv::Mat boardPhoto(const TestLens& lens, cv::Size innerCorners, double squareMm, const BoardPose& pose) {
    int origin = 0;
    const cv::Mat texture = boardTexture(innerCorners, origin);

    // Where each photograph pixel's ray points, without the lens's distortion.
    std::vector<cv::Point2f> pixels;
    pixels.reserve(static_cast<size_t>(lens.size.area()));
    for (int y = 0; y < lens.size.height; ++y)
        for (int x = 0; x < lens.size.width; ++x)
            pixels.emplace_back(static_cast<float>(x), static_cast<float>(y));
    std::vector<cv::Point2f> rays;
    // With no rectification or new camera matrix given, the results are normalised coordinates (x,
    // y at depth 1) and not pixels. The distortion is inverted by iteration, hence the stopping
    // criteria.
    cv::undistortPoints(pixels, rays, cv::Mat(lens.cameraMatrix), lens.distortion, cv::noArray(),
                        cv::noArray(),
                        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 20, 1e-9));

    // The board's plane: a ray (x, y, 1) meets it at board millimetres H^-1 (x, y, 1), H = [r1 r2 t].
    cv::Matx33d rotation;
    cv::Rodrigues(pose.rotation, rotation);
    // The middle of the inner corner grid, measured from the first corner: (80, 50, 0) for 9x6
    // corners of 20 mm. Subtracting its rotated position makes the board turn about its centre,
    // which then sits at pose.centre.
    const cv::Vec3d boardCentre((innerCorners.width - 1) * squareMm / 2,
                                (innerCorners.height - 1) * squareMm / 2, 0);
    const cv::Vec3d translation = pose.centre - rotation * boardCentre;
    // Points on the board have z = 0, so the rotation's third column drops out and a 3x3 matrix is
    // enough. It can be inverted as long as the board's plane does not pass through the camera.
    const cv::Matx33d plane(rotation(0, 0), rotation(0, 1), translation[0], rotation(1, 0), rotation(1, 1),
                            translation[1], rotation(2, 0), rotation(2, 1), translation[2]);
    const cv::Matx33d toBoard = plane.inv();
    const double texturePerMm = kTexturePixelsPerSquare / squareMm;

    cv::Mat mapX(lens.size, CV_32F), mapY(lens.size, CV_32F);
    for (int y = 0; y < lens.size.height; ++y)
        for (int x = 0; x < lens.size.width; ++x) {
            // The rays were filled row by row, so this index must keep the same order.
            const cv::Point2f ray = rays[static_cast<size_t>(y) * lens.size.width + x];
            const cv::Vec3d board = toBoard * cv::Vec3d(ray.x, ray.y, 1);
            // Dividing by the third component removes the unknown scale along the ray. With 20 mm
            // squares there are 1.2 texture pixels per millimetre, so a point 20 mm along lands at
            // 48 + 24 = 72.
            mapX.at<float>(y, x) = static_cast<float>(origin + board[0] / board[2] * texturePerMm);
            mapY.at<float>(y, x) = static_cast<float>(origin + board[1] / board[2] * texturePerMm);
        }
    cv::Mat photo;
    // Rays that miss the drawing read the grey border value.
    cv::remap(texture, photo, mapX, mapY, cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar::all(128));
    return photo;
}

std::vector<BoardPose> calibrationPoses() {
    // Each entry is a rotation in radians, then a centre. After the frontal view the poses come in
    // pairs with opposite rotation and opposite sideways shift at the same depth.
    return {
        {{0, 0, 0}, {0, 0, 330}},
        {{0.6, 0, 0}, {-60, -45, 360}},
        {{-0.6, 0, 0}, {60, 45, 360}},
        {{0, 0.65, 0}, {70, -45, 380}},
        {{0, -0.65, 0}, {-70, 45, 380}},
        {{0.4, 0.4, 0.3}, {-75, -50, 380}},
        {{-0.4, -0.4, -0.3}, {75, 50, 380}},
        {{0.45, -0.45, 0.2}, {75, -50, 390}},
        {{-0.45, 0.45, -0.2}, {-75, 50, 390}},
    };
}

double rowBending(const cv::Mat& photo, cv::Size innerCorners) {
    cv::Mat grey;
    cv::cvtColor(photo, grey, cv::COLOR_BGR2GRAY);
    std::vector<cv::Point2f> corners;
    if (!cv::findChessboardCorners(grey, innerCorners, corners)) return -1;
    cv::cornerSubPix(grey, corners, cv::Size(5, 5), cv::Size(-1, -1),
                     cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01));
    double worst = 0;
    for (int row = 0; row < innerCorners.height; ++row) {
        // The corners are listed row by row, so with nine to a row the second row is corners 9 to
        // 17.
        const std::vector<cv::Point2f> points(corners.begin() + row * innerCorners.width,
                                              corners.begin() + (row + 1) * innerCorners.width);
        cv::Vec4f line;
        cv::fitLine(points, line, cv::DIST_L2, 0, 0.01, 0.01);
        for (const cv::Point2f& point : points) {
            // fitLine gives a unit direction (line[0], line[1]) and a point on the line (line[2],
            // line[3]), so this cross product is already the perpendicular distance. For a level
            // line, direction (1, 0), it reduces to the difference in y.
            const double distance = std::abs((point.x - line[2]) * line[1] - (point.y - line[3]) * line[0]);
            worst = std::max(worst, distance);
        }
    }
    return worst;
}

}  // namespace testsupport
