#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "scene_options.h"
#include "scene_shapes.h"

namespace sample {

// A football pitch seen from a stand on its long side, the way an amateur club films a match: the far
// touchline across most of the panorama's width halfway down, the near touchline at its bottom, trees and
// sky above. The ground is a plane seen by the panorama's pinhole view from a raised point behind the near
// touchline; ground points are (x, depth) in metres, x along the pitch from its centre (to the right),
// depth from the near touchline away from the viewer. How far the view reaches follows from the size asked
// for a player in the middle of the pitch: at about 0.05% of the panorama the whole pitch is in view, larger
// players make a narrower view of its middle, smaller ones a wider view with ground beside it.
class Pitch {
  public:
    static constexpr double kLength = 105, kWidth = 68;  // metres
    static constexpr double kPlayerHeight = 1.8;         // metres
    // A player's box is this share of its height wide (body, arms and the striding legs).
    static constexpr double kPlayerWidthShare = 0.4;

    explicit Pitch(const SceneOptions& options);

    double horizonRow() const { return horizon_; }
    cv::Point2d toPanorama(cv::Point2d ground) const;
    // Panorama pixels per metre at a depth, across and up alike.
    double pixelsPerMetre(double depth) const;
    // The ground point seen at a panorama point (below the horizon).
    cv::Point2d toGround(cv::Point2d panorama) const;
    // How far from the pitch's centre line a point at this depth may lie and still be in view, metres.
    double halfWidthInView(double depth) const;

    // Everything painted on and standing on the ground, in drawing order: the mowing stripes and worn
    // patches, the white lines, the goals, the advertising boards and floodlights along the far side.
    std::vector<SceneShape> shapes(cv::RNG& rng) const;

  private:
    // A stretch of ground between two ground points, `width` metres wide, as a panorama polygon.
    SceneShape groundStrip(cv::Point2d from, cv::Point2d to, double width, const cv::Scalar& colour) const;
    SceneShape groundPolygon(const std::vector<cv::Point2d>& ground, const cv::Scalar& colour) const;
    void addArc(std::vector<SceneShape>& shapes, cv::Point2d centre, double radius, double from, double to,
                const cv::Scalar& colour) const;
    void addLines(std::vector<SceneShape>& shapes) const;
    void addGoal(std::vector<SceneShape>& shapes, double x) const;
    void addBoards(std::vector<SceneShape>& shapes, cv::RNG& rng) const;
    void addFloodlights(std::vector<SceneShape>& shapes) const;
    // A thing standing up from a ground point, `height` metres tall, as panorama points of its foot and top.
    cv::Point2d above(cv::Point2d ground, double height) const;

    double width_, height_;
    double horizon_;
    double centreColumn_;
    double focal_;     // panorama pixels per metre at one metre from the viewer
    double distance_;  // from the viewer to the near touchline, metres
    double eyeHeight_;
};

}  // namespace sample
