#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "scene_raster.h"

namespace sample {

// One drawable element of the scene in panorama coordinates: a filled outline, or a polyline when
// strokeWidth > 0. Drawing goes through a raster so the same element renders consistently at any scale.
struct SceneShape {
    std::vector<cv::Point2d> points;
    cv::Scalar colour;
    double strokeWidth = 0;  // panorama pixels; 0 fills the outline
    cv::Rect2d bounds;       // filled in by finish()

    SceneShape& finish();
};

SceneShape ellipseShape(cv::Point2d centre, cv::Size2d semiAxes, double angleRadians, cv::Scalar colour);
SceneShape rectangleShape(const cv::Rect2d& rect, cv::Scalar colour);
SceneShape roundedRectangleShape(const cv::Rect2d& rect, double cornerRadius, cv::Scalar colour);
SceneShape polygonShape(std::vector<cv::Point2d> points, cv::Scalar colour);
SceneShape strokeShape(std::vector<cv::Point2d> points, double width, cv::Scalar colour);

// Draws anti-aliased with sub-pixel precision; shapes outside the raster cost nothing.
void drawShape(cv::Mat& image, const SceneRaster& raster, const SceneShape& shape);

}  // namespace sample
