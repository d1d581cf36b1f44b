#pragma once

#include <memory>
#include <opencv2/core.hpp>

#include "moving_subject.h"
#include "pitch.h"
#include "team_motion.h"

namespace sample {

// The match ball on the ground, passed from player to player: a white sphere 22 cm across with a few dark
// panels, lit from the upper left; its box is the sphere's.
class Ball : public MovingSubject {
  public:
    Ball(std::shared_ptr<const TeamMotion> motion, const Pitch& pitch);

    cv::Point2d centre(int frame) const override;
    cv::Rect2d box(int frame) const override;
    cv::Rect2d footprint(int frame, cv::Point2d at) const override;
    void render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                cv::Mat& alpha) const override;
    bool rigid() const override { return false; }

  private:
    double radiusAt(int frame) const;

    std::shared_ptr<const TeamMotion> motion_;
    Pitch pitch_;
};

}  // namespace sample
