#pragma once

#include <opencv2/core.hpp>
#include <vector>

#include "scene_options.h"

namespace sample {

// How one camera of the rig is turned relative to the reference view that the panorama shows.
struct CameraPose {
    double yawDegrees = 0, pitchDegrees = 0, rollDegrees = 0;
};

// Pinhole cameras turned about one common centre. The panorama is what a reference pinhole camera at the
// same centre sees, with independent horizontal and vertical focal lengths: it spans exactly the cameras'
// joint field of view, however the panorama's and the cameras' aspect ratios compare. Every camera view is
// then a homography of the panorama, K_camera * R^T * K_reference^-1.
class CameraRig {
  public:
    explicit CameraRig(const SceneOptions& options);

    int count() const { return static_cast<int>(poses_.size()); }
    const cv::Matx33d& cameraToPanorama(int camera) const { return cameraToPanorama_.at(camera); }
    const cv::Matx33d& panoramaToCamera(int camera) const { return panoramaToCamera_.at(camera); }
    const CameraPose& pose(int camera) const { return poses_.at(camera); }
    double cameraFocal() const { return cameraFocal_; }
    cv::Vec2d panoramaFocals() const { return {referenceFocalX_, referenceFocalY_}; }
    // Horizontal field of view of each camera, in degrees.
    double cameraFieldOfView() const { return cameraFieldOfView_; }

    // Camera pixel -> panorama point and back; false when the point lies behind the camera.
    static bool project(const cv::Matx33d& homography, cv::Point2d from, cv::Point2d& to);
    // Bounding box, in panorama coordinates, of everything any camera sees.
    cv::Rect2d viewsBounds() const;

  private:
    void build(double focalX, double focalY);
    bool covers(cv::Point2d panoramaPoint) const;
    bool edgesCovered(bool vertical) const;

    SceneOptions options_;
    double cameraFieldOfView_ = 0, cameraFocal_ = 0;
    double referenceFocalX_ = 0, referenceFocalY_ = 0;
    std::vector<CameraPose> poses_;
    std::vector<cv::Matx33d> rotations_;  // camera ray -> reference ray
    std::vector<cv::Matx33d> cameraToPanorama_, panoramaToCamera_;
};

}  // namespace sample
