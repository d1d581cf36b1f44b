#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "moving_subject.h"
#include "pitch.h"
#include "scene_shapes.h"
#include "team_motion.h"

namespace sample {

// One player of a match, seen from the side as it runs over the pitch: the nearer, the larger, as the
// pitch's perspective has it. Shirt, shorts and socks in its team's colours, arms and legs swinging with its
// stride. Its box is kPlayerWidthShare of its height wide, from the soles to the top of the head.
class Player : public MovingSubject {
  public:
    Player(std::shared_ptr<const TeamMotion> motion, const Pitch& pitch, int index, unsigned seed);

    cv::Point2d centre(int frame) const override;
    cv::Rect2d box(int frame) const override;
    cv::Rect2d footprint(int frame, cv::Point2d at) const override;
    void render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                cv::Mat& alpha) const override;
    bool rigid() const override { return false; }

  private:
    struct Part {
        SceneShape shape;
        bool cloth;  // cloth is lit from the side; skin and hair a little less so
    };

    double heightAt(int frame) const;
    std::vector<Part> parts(int frame, cv::Point2d at) const;

    std::shared_ptr<const TeamMotion> motion_;
    Pitch pitch_;
    int index_;
    cv::Scalar shirt_, shorts_, socks_, skin_, hair_, boots_;
};

}  // namespace sample
