#pragma once

#include <opencv2/core.hpp>

#include "scene_raster.h"

namespace sample {

// Something that moves through the scene and is drawn over its background: the followed subject, or a
// passer-by. Positions are panorama coordinates; frames are counted from 0.
class MovingSubject {
  public:
    virtual ~MovingSubject() = default;

    virtual cv::Point2d centre(int frame) const = 0;
    // The body's bounding box, the one the truth file gives.
    virtual cv::Rect2d box(int frame) const = 0;
    // The region around the subject in its pose and size of `frame`, centred at `at`, that render() may
    // touch.
    virtual cv::Rect2d footprint(int frame, cv::Point2d at) const = 0;
    // Draws the subject in its pose of `frame`, centred at `at`, into a raster: its premultiplied colours
    // into `colour` (CV_8UC3) and its coverage into `alpha` (CV_8UC1, 255 = opaque); both must have the
    // raster's size and start out zero.
    virtual void render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                        cv::Mat& alpha) const = 0;
    // True when every frame shows the same shape, so that one drawing can be moved into place.
    virtual bool rigid() const = 0;
};

}  // namespace sample
