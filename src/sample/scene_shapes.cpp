/*
 * Turns simple geometry into SceneShape outlines in panorama coordinates and draws them onto a
 * raster's image. Each builder reduces its form to a point list, with curves as short straight
 * edges, and ends in finish(), whose bounds let drawShape() skip shapes that miss the raster. Code
 * that changes points or strokeWidth afterwards has to call finish() again before drawing.
 */
#include "scene_shapes.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>

namespace sample {
namespace {

constexpr int kSubPixelBits = 4;  // drawing precision: 1/16 pixel
constexpr double kSubPixelScale = 1 << kSubPixelBits;

}  // namespace

SceneShape& SceneShape::finish() {
    // Needs at least one point: front() on an empty vector is undefined.
    double left = points.front().x, right = left, top = points.front().y, bottom = top;
    for (const cv::Point2d& p : points) {
        left = std::min(left, p.x);
        right = std::max(right, p.x);
        top = std::min(top, p.y);
        bottom = std::max(bottom, p.y);
    }
    // Only half the stroke lies on either side of the line, so padding by its full width plus one
    // pixel also leaves room for round ends and soft edges.
    const double pad = strokeWidth + 1.0;
    bounds = cv::Rect2d(left - pad, top - pad, right - left + 2 * pad, bottom - top + 2 * pad);
    return *this;
}

// Uses two vertices per pixel of the longer semi-axis: 20 gives 40, while anything below 8 gets 16
// and anything from 48 up gets 96.
SceneShape ellipseShape(cv::Point2d centre, cv::Size2d semiAxes, double angle, cv::Scalar colour) {
    // Enough vertices that the outline stays smooth even when drawn a few times larger than the panorama.
    const int vertices =
        std::clamp(static_cast<int>(std::max(semiAxes.width, semiAxes.height) * 2.0), 16, 96);
    SceneShape shape;
    shape.colour = colour;
    const double c = std::cos(angle), s = std::sin(angle);
    for (int i = 0; i < vertices; ++i) {
        const double t = 2 * CV_PI * i / vertices;
        const double x = semiAxes.width * std::cos(t), y = semiAxes.height * std::sin(t);
        shape.points.emplace_back(centre.x + c * x - s * y, centre.y + s * x + c * y);
    }
    return shape.finish();
}

SceneShape rectangleShape(const cv::Rect2d& r, cv::Scalar colour) {
    return polygonShape({r.tl(), {r.x + r.width, r.y}, r.br(), {r.x, r.y + r.height}}, colour);
}

SceneShape roundedRectangleShape(const cv::Rect2d& r, double radius, cv::Scalar colour) {
    constexpr int kCornerSteps = 8;
    // Listed in the order the angle reaches them: with y pointing down, 0 to 90 degrees is the
    // bottom right corner, then come bottom left, top left and top right. Another order would make
    // the outline cross itself.
    const cv::Point2d centres[4] = {{r.x + r.width - radius, r.y + r.height - radius},
                                    {r.x + radius, r.y + r.height - radius},
                                    {r.x + radius, r.y + radius},
                                    {r.x + r.width - radius, r.y + radius}};
    std::vector<cv::Point2d> outline;
    for (int corner = 0; corner < 4; ++corner) {
        for (int step = 0; step <= kCornerSteps; ++step) {
            const double t = CV_PI / 2 * (corner + static_cast<double>(step) / kCornerSteps);
            outline.emplace_back(centres[corner].x + radius * std::cos(t),
                                 centres[corner].y + radius * std::sin(t));
        }
    }
    return polygonShape(std::move(outline), colour);
}

SceneShape polygonShape(std::vector<cv::Point2d> points, cv::Scalar colour) {
    SceneShape shape;
    shape.points = std::move(points);
    shape.colour = colour;
    return shape.finish();
}

SceneShape strokeShape(std::vector<cv::Point2d> points, double width, cv::Scalar colour) {
    SceneShape shape;
    shape.points = std::move(points);
    shape.colour = colour;
    shape.strokeWidth = width;
    return shape.finish();
}

void drawShape(cv::Mat& image, const SceneRaster& raster, const SceneShape& shape) {
    if (!raster.overlaps(shape.bounds)) return;
    std::vector<cv::Point> pixels;
    pixels.reserve(shape.points.size());
    for (const cv::Point2d& p : shape.points) {
        // OpenCV takes integer points with kSubPixelBits fractional bits: 10.3 becomes 165, which
        // stands for 10.3125.
        const cv::Point2d q = raster.toPixel(p) * kSubPixelScale;
        pixels.emplace_back(static_cast<int>(std::lround(q.x)), static_cast<int>(std::lround(q.y)));
    }
    if (shape.strokeWidth > 0) {
        // The fractional bits apply to points only, so thickness is in whole raster pixels: a
        // stroke 1.6 wide at scale 2 is drawn 3 thick.
        const double scale = 0.5 * (raster.scale.width + raster.scale.height);
        const int thickness = std::max(1, static_cast<int>(std::lround(shape.strokeWidth * scale)));
        cv::polylines(image, pixels, false, shape.colour, thickness, cv::LINE_AA, kSubPixelBits);
    } else {
        cv::fillPoly(image, std::vector<std::vector<cv::Point>>{pixels}, shape.colour, cv::LINE_AA,
                     kSubPixelBits);
    }
}

}  // namespace sample
