#pragma once

#include <cstdint>
#include <opencv2/core.hpp>
#include <vector>

#include "moving_subject.h"
#include "scene_shapes.h"
#include "walk_path.h"

namespace sample {

// A person seen from the side, walking along one row of the ground: head and hair, neck, a jacket with two
// swinging arms, trousers with two striding legs, shoes. Every piece of clothing is filled with a plain
// colour under soft folds, a fine weave and light from the upper left, the way a photographed figure looks
// from afar: no spots, no outline, nothing a differencing tracker could count on.
class Walker : public MovingSubject {
  public:
    // `height` from the soles to the top of the head and `feetRow` in panorama pixels.
    Walker(double height, double feetRow, WalkPath path, double fps, unsigned seed);

    cv::Point2d centre(int frame) const override;
    cv::Rect2d box(int frame) const override;
    cv::Rect2d footprint(int frame, cv::Point2d at) const override;
    void render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                cv::Mat& alpha) const override;
    bool rigid() const override { return false; }

    double height() const { return height_; }

  private:
    enum class Fabric { Cloth, Skin, Hair };
    struct Part {
        SceneShape shape;  // outline in panorama coordinates; its colour is the part's plain colour
        Fabric fabric;
        std::uint32_t key;
    };
    struct Pose {
        double stride;  // leg swing, radians, positive: the near leg forward
        int facing;     // +1 right, -1 left
    };

    Pose poseAt(int frame) const;
    std::vector<Part> parts(const Pose& pose, cv::Point2d at) const;
    Part limb(cv::Point2d root, double length, double rootWidth, double endWidth, double angle,
              const cv::Scalar& colour, Fabric fabric, std::uint32_t key) const;
    float shade(const Part& part, cv::Point2d local) const;

    double height_, feetRow_;
    WalkPath path_;
    double fps_;
    std::uint32_t seed_;
    cv::Scalar skin_, hair_, jacket_, trousers_, shoes_;
};

}  // namespace sample
