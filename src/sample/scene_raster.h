#pragma once

#include <opencv2/core.hpp>

namespace sample {

// A pixel grid laid over panorama coordinates. Panorama pixel centres sit on integer coordinates, so the
// panorama itself is the region (-0.5, -0.5, width, height) at scale 1. A raster with a larger scale samples
// the same scene more densely (the camera views are rendered from one); scales may differ per axis.
struct SceneRaster {
    cv::Rect2d region;           // pixel-edge rectangle in panorama coordinates
    cv::Size2d scale{1.0, 1.0};  // raster pixels per panorama pixel

    static SceneRaster panorama(cv::Size size);
    cv::Size size() const;
    cv::Point2d toPixel(const cv::Point2d& panoramaPoint) const;
    // Homography (an affine one) from panorama coordinates to this raster's pixels.
    cv::Matx33d panoramaToPixel() const;
    // The region of panorama coordinates this raster shows, as bounds for culling.
    bool overlaps(const cv::Rect2d& panoramaBounds) const;
};

}  // namespace sample
