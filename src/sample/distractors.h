#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "scene_options.h"
#include "scene_shapes.h"

namespace sample {

// How one video sees the scene: panorama coordinates to its pixels, and back for every pixel.
struct SceneView {
    cv::Matx33d panoramaToImage;
    cv::Mat panoramaPoints;  // CV_32FC2, the panorama point under every pixel; only made when needed

    static SceneView of(cv::Size imageSize, const cv::Matx33d& imageToPanorama, bool withPoints);
};

// What moves and changes in the scene besides the subjects: a lake whose ripples run across it, bushes
// whose leaves sway in gusts of wind, and light that slowly brightens and darkens. All of it is a function
// of panorama coordinates and time, so the panorama and every camera show the same water and leaves.
class Distractors {
  public:
    explicit Distractors(const SceneOptions& options);

    bool needsPanoramaPoints() const { return options_.water; }
    // Draws the water and the leaves of `frame` over a background seen through `view`.
    void draw(cv::Mat& image, const SceneView& view, int frame) const;
    // The light's brightness factor on `frame`: 1 without drift.
    double light(int frame) const;

  private:
    struct Leaf {
        cv::Point2d offset;  // from its bush's root
        cv::Size2d semiAxes;
        double angle, sway, frequency, phase;
        cv::Scalar colour;
    };
    struct Bush {
        cv::Point2d root;
        double sway, frequency, phase;
        std::vector<Leaf> leaves;
    };

    void drawWater(cv::Mat& image, const SceneView& view, double seconds) const;
    void drawFoliage(cv::Mat& image, const SceneView& view, double seconds) const;

    SceneOptions options_;
    double unit_;  // panorama pixels per pixel of a 640-wide panorama: the scale of every distractor
    cv::Rect2d water_;
    std::vector<Bush> bushes_;
};

}  // namespace sample
