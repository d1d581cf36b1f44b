#pragma once

#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "CameraRig.h"
#include "SampleWriter.h"
#include "SceneOptions.h"
#include "SceneRaster.h"
#include "Subject.h"

namespace sample {

class SceneTexture;

// Standard deviation of the noise on camera frames, grey levels.
constexpr double kCameraNoiseSigma = 1.5;

// Per-camera exposure: pixel' = gain * pixel + offset, plus seeded Gaussian noise.
struct CameraExposure {
    double gain = 1, offset = 0;
};

// A deterministic synthetic scene: a static textured background with one moving subject, seen as a
// panorama and by a rig of overlapping cameras. The same options always give bit-identical frames.
// All frame methods are const and safe to call from several threads at once.
class SampleScene {
  public:
    // Throws std::invalid_argument with checkSceneOptions()'s message when the options are unusable.
    explicit SampleScene(const SceneOptions& options);

    cv::Mat panoramaFrame(int frame) const;            // CV_8UC3, width x height, the scene with the subject
    cv::Mat cameraFrame(int camera, int frame) const;  // CV_8UC3, cameraWidth x cameraHeight
    cv::Point2d subjectInPanorama(int frame) const;    // subject centre in panorama pixels
    // subject centre in a camera's pixels; false when the subject is outside that camera's view
    bool subjectInCamera(int camera, int frame, cv::Point2d& position) const;
    cv::Matx33d cameraToPanorama(int camera) const;  // homography camera pixels -> panorama pixels
    const SceneOptions& options() const { return options_; }

    // The subject's bounding box in panorama pixels (pixel centres on integers).
    cv::Rect2d subjectBox(int frame) const;
    // Where the default tracker reports a box: its horizontal centre and a third of the way down.
    cv::Point2d trackerPoint(int frame) const;
    const CameraRig& rig() const { return rig_; }
    const CameraExposure& exposure(int camera) const { return exposures_.at(camera); }

  private:
    void renderCameraBackgrounds(const SceneTexture& texture);
    void checkFrame(int frame) const;
    void checkCamera(int camera) const;
    void addCameraSubject(cv::Mat& image, int camera, int frame) const;
    void makeNoiseFields();
    void applyExposure(cv::Mat& image, int camera, int frame) const;

    SceneOptions options_;
    Subject subject_;
    CameraRig rig_;
    cv::Mat panoramaBackground_;
    std::vector<cv::Mat> cameraBackgrounds_;
    std::vector<CameraExposure> exposures_;
    // The subject drawn once at the camera canvas's density, centred on the panorama origin; camera frames
    // warp it into place.
    SceneRaster subjectRaster_;
    cv::Mat subjectColour_, subjectAlpha_;
    std::vector<cv::Mat> noiseFields_;  // CV_16SC3 camera-sized Gaussian noise, fixed point
};

}  // namespace sample
