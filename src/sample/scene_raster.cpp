/*
 * Maps panorama coordinates to the pixels of a raster that covers a region at its own scale, with
 * pixel centres on integers in both.
 */
#include "scene_raster.h"

#include <cmath>

namespace sample {

SceneRaster SceneRaster::panorama(cv::Size size) {
    return SceneRaster{cv::Rect2d(-0.5, -0.5, size.width, size.height), cv::Size2d(1.0, 1.0)};
}

cv::Size SceneRaster::size() const {
    return cv::Size(static_cast<int>(std::lround(region.width * scale.width)),
                    static_cast<int>(std::lround(region.height * scale.height)));
}

cv::Point2d SceneRaster::toPixel(const cv::Point2d& p) const {
    return cv::Point2d((p.x - region.x) * scale.width - 0.5, (p.y - region.y) * scale.height - 0.5);
}

// The same mapping as toPixel(), multiplied out, so the two must change together. With region.x =
// -0.5 and scale 2, x = 0 lands on 0.5 in both.
cv::Matx33d SceneRaster::panoramaToPixel() const {
    return cv::Matx33d(scale.width, 0, -region.x * scale.width - 0.5,    //
                       0, scale.height, -region.y * scale.height - 0.5,  //
                       0, 0, 1);
}

// Rectangles that merely share an edge do not overlap.
bool SceneRaster::overlaps(const cv::Rect2d& bounds) const { return (region & bounds).area() > 0; }

}  // namespace sample
