#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "moving_subject.h"
#include "scene_raster.h"
#include "scene_shapes.h"

namespace sample {

// The moving subject: a long mid-tone body with rounded corners, a thin dark outline and wide dark ends,
// like a tram, covered with separate dark and bright round spots. It crosses the panorama from its left edge
// to its right edge at constant speed along one row: any vertical motion would make the horizontal edges show
// in the difference image and close the outline into one contour around everything else. Its shape serves the
// three-frame differencing tracker: the box is about a tenth of the frame; the body's top and bottom edges
// are horizontal, so moving sideways they leave no trace in the difference image, and the dark ends make the
// leading and trailing edges a few solid strips whatever the background; the spots then give a few dozen
// separate blobs.
class Subject : public MovingSubject {
  public:
    Subject(cv::Size panoramaSize, int frames, unsigned seed);

    cv::Point2d centre(int frame) const override;
    cv::Rect2d box(int frame) const override;
    cv::Rect2d footprint(int frame, cv::Point2d at) const override;
    // The body looks the same on every frame.
    void render(const SceneRaster& raster, int frame, cv::Point2d at, cv::Mat& colour,
                cv::Mat& alpha) const override;
    bool rigid() const override { return true; }
    cv::Size2d size() const { return size_; }

  private:
    struct Spot {
        cv::Point2d offset;  // from the body centre, panorama pixels
        double radius;
        cv::Scalar colour;
    };

    double spotScale(double step) const;
    void placeSpots(cv::RNG& rng, double scale);

    int frames_;
    cv::Size2d size_;
    cv::Point2d start_, end_;
    double rimWidth_, outlineWidth_, cornerRadius_;
    cv::Scalar bodyColour_;
    std::vector<Spot> spots_;
};

}  // namespace sample
