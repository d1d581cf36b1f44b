#pragma once

#include <memory>
#include <opencv2/core.hpp>
#include <optional>
#include <string>
#include <vector>

#include "camera_rig.h"
#include "distractors.h"
#include "moving_subject.h"
#include "pitch.h"
#include "sample_writer.h"
#include "scene_options.h"
#include "scene_raster.h"
#include "subject.h"

namespace sample {

class SceneTexture;

// Standard deviation of the noise on camera frames unless the options ask for another, grey levels.
constexpr double kCameraNoiseSigma = 1.5;

// Per-camera exposure: pixel' = gain * pixel + offset, plus seeded Gaussian noise.
struct CameraExposure {
    double gain = 1, offset = 0;
};

// A deterministic synthetic scene: a static textured background with one followed subject (and perhaps a
// passer-by and distractors), seen as a panorama and by a rig of overlapping cameras. The same options always
// give bit-identical frames. All frame methods are const and safe to call from several threads at once.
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

    // The subject's bounding box in panorama pixels (pixel centres on integers). In a team scene the
    // subject is the first player.
    cv::Rect2d subjectBox(int frame) const;
    // A team scene's players' boxes, in player order, and its ball's box; none in other scenes.
    std::vector<cv::Rect2d> playerBoxes(int frame) const;
    std::optional<cv::Rect2d> ballBox(int frame) const;
    // Where the default tracker reports a box: its horizontal centre and a third of the way down.
    cv::Point2d trackerPoint(int frame) const;
    const CameraRig& rig() const { return rig_; }
    const CameraExposure& exposure(int camera) const { return exposures_.at(camera); }
    double noiseSigma() const;

  private:
    // A subject drawn at the camera canvas's density, centred on the panorama origin; camera frames warp it
    // into place.
    struct SubjectPatch {
        SceneRaster raster;
        cv::Mat colour, alpha;
    };

    void renderCameraBackgrounds(const SceneTexture& texture);
    void checkFrame(int frame) const;
    // Indices of subjects_ in the order they are drawn on a frame.
    std::vector<std::size_t> drawingOrder(int frame) const;
    void checkCamera(int camera) const;
    void addPanoramaSubject(cv::Mat& image, const MovingSubject& subject, int frame) const;
    SubjectPatch patchOf(const MovingSubject& subject, int frame) const;
    void addCameraSubject(cv::Mat& image, int camera, const MovingSubject& subject, const SubjectPatch& patch,
                          int frame) const;
    std::vector<cv::Mat> makeNoiseFields(cv::Size size, double sigma, std::uint32_t stream) const;
    void applyExposure(cv::Mat& image, const std::vector<cv::Mat>& noise, std::uint32_t key, double gain,
                       double offset) const;

    SceneOptions options_;
    std::unique_ptr<const Pitch> pitch_;  // the team scene's ground
    // The followed subject first (in a team scene the players, then the ball).
    std::vector<std::unique_ptr<MovingSubject>> subjects_;
    Distractors distractors_;
    CameraRig rig_;
    cv::Mat panoramaBackground_;
    std::vector<cv::Mat> cameraBackgrounds_;
    SceneView panoramaView_;
    std::vector<SceneView> cameraViews_;
    std::vector<CameraExposure> exposures_;
    SceneRaster canvasRaster_;
    std::vector<SubjectPatch> rigidPatches_;    // per subject; empty for those whose shape changes
    std::vector<cv::Mat> noiseFields_;          // CV_16SC3 camera-sized Gaussian noise, fixed point
    std::vector<cv::Mat> panoramaNoiseFields_;  // the same for the panorama, when it is noisy
};

}  // namespace sample
