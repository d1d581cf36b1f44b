#pragma once
// What the compose workers share of one calibration cycle, and each worker's own compositing stage for it.
// The cycle's first composition builds the projection maps, masks, gains and feather weights; every worker's
// stage then reads those instead of building them again, and is itself built once per cycle, not per frame
// set.
#include <memory>
#include <opencv2/core.hpp>
#include <vector>

#include "stitching/calibration_pass.h"
#include "stitching/composition/blender.h"
#include "stitching/run/stitching_settings.h"

class CycleComposition {
  public:
    // Calibrates on the cycle's first frame set and composes that set into `panorama` (8-bit). Null when a
    // stage refused its settings or input (the stage has printed why). Library errors propagate.
    static std::shared_ptr<const CycleComposition> calibrateAndCompose(std::vector<cv::Mat>& frames,
                                                                       const StitchingSettings& settings,
                                                                       cv::Mat& panorama);

  private:
    friend class CycleComposer;
    CycleComposition() = default;

    CycleCalibration calibration;  // its hand-off copy is what every worker's stage starts from
    std::unique_ptr<Blender> first;  // never used again after the first composition, only shared
    int blend_type = 0;
    bool try_gpu = false;
    float blend_strength = 0;
};

// One compose worker's stage. Not for sharing between threads; any number of them may use one cycle.
class CycleComposer {
  public:
    // The panorama of `frames` (8-bit) with the cycle's calibration; a stage for a new cycle is built on the
    // first frame set of that cycle. Throws when the stage refuses or gives no panorama.
    cv::Mat compose(const std::shared_ptr<const CycleComposition>& cycle, std::vector<cv::Mat>& frames);

  private:
    void buildFor(const std::shared_ptr<const CycleComposition>& cycle);

    std::shared_ptr<const CycleComposition> cycle;
    std::unique_ptr<Blender> blender;
    // This stage's own full-resolution copies, which the stage's constructor converts in place.
    double work_scale = 1;
    float warped_image_scale = 0;
    cv::Ptr<cv::WarperCreator> warper_creator;
    std::vector<cv::detail::CameraParams> cameras;
    std::vector<cv::Size> full_image_sizes;
    std::vector<cv::Point> corners;
    std::vector<cv::Size> sizes;
    cv::Ptr<cv::detail::ExposureCompensator> compensator;
    std::vector<cv::Mat> masks;
};

// Brings a panorama to the output size (aspect not kept), so the writer never drops it.
void normaliseSize(cv::Mat& panorama, int width, int height);
