#pragma once

#include <algorithm>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "scene_raster.h"
#include "scene_shapes.h"

namespace sample {

// Paints a figure (a walker, a player) piece by piece over one raster: each piece's shape, anti-aliased,
// in its colour times a light that may vary over it, over the pieces before it. The result is a
// premultiplied colour layer and its coverage, as MovingSubject::render hands them on.
class FigureCanvas {
  public:
    explicit FigureCanvas(const SceneRaster& raster)
        : raster_(raster),
          paint_(raster.size(), cv::Vec3f(0, 0, 0)),
          cover_(raster.size(), 0.0f),
          mask_(raster.size()) {}

    // light(point) gives the factor on the shape's colour at a panorama point.
    template <class Light>
    void paint(const SceneShape& shape, Light light) {
        mask_.setTo(0);
        SceneShape stencil = shape;
        stencil.colour = cv::Scalar(255);
        drawShape(mask_, raster_, stencil);
        const cv::Rect touched = cv::boundingRect(mask_);
        for (int v = touched.y; v < touched.br().y; ++v) {
            const uchar* m = mask_.ptr<uchar>(v);
            cv::Vec3f* p = paint_.ptr<cv::Vec3f>(v);
            float* c = cover_.ptr<float>(v);
            const double y = raster_.region.y + (v + 0.5) / raster_.scale.height;
            for (int u = touched.x; u < touched.br().x; ++u) {
                if (m[u] == 0) continue;
                const float a = m[u] / 255.0f;
                const double x = raster_.region.x + (u + 0.5) / raster_.scale.width;
                const float factor = light(cv::Point2d(x, y));
                for (int k = 0; k < 3; ++k) {
                    const float value = std::min(255.0f, static_cast<float>(shape.colour[k]) * factor);
                    p[u][k] = p[u][k] * (1 - a) + value * a;
                }
                c[u] = c[u] * (1 - a) + a;
            }
        }
    }

    // colour: CV_8UC3 premultiplied; alpha: CV_8UC1, 255 = opaque.
    void finish(cv::Mat& colour, cv::Mat& alpha) const {
        paint_.convertTo(colour, CV_8UC3);
        cover_.convertTo(alpha, CV_8UC1, 255.0);
    }

  private:
    SceneRaster raster_;
    cv::Mat3f paint_;
    cv::Mat1f cover_;
    cv::Mat1b mask_;
};

}  // namespace sample
