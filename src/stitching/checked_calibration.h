#pragma once
// A calibration whose camera layout has been judged (camera_layout.h) before anything is composed with it.
// The matcher and the estimator can settle on a wrong geometry without any error; a second feature finder
// sees other points and often settles right, so a layout that cannot be is calibrated again before the run
// gives up.
#include <functional>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "stitching/calibration_pass.h"
#include "stitching/camera_layout.h"
#include "stitching/stitching_settings.h"

struct CheckedCalibration {
    bool calibrated = false;  // false: a stage refused (it has said why) or no layout was plausible
    PanoramaLayout layout;    // of the calibration kept, or of the last one tried
    LayoutVerdict verdict;
    std::string featuresType;  // the finder of the calibration kept
    // With settings.check_view_order: the inputs in the order of their views (camera_order.h) when that is
    // not the input order; nothing is calibrated then.
    std::vector<int> viewOrder;
};

// The layout of the cameras estimateCameras left in the pass, judged with the refinement's own confidence
// threshold.
CheckedCalibration judgeCalibration(const CalibrationPass& pass, const StitchingSettings& settings);

// Called with the pass whose cameras were judged plausible, the settings of that attempt and its layout (at
// full resolution), before its seams are found: work that needs the cameras alone can start while the
// calibration goes on.
using PlausibleCameras =
    std::function<void(const CalibrationPass&, const StitchingSettings&, const PanoramaLayout&)>;

// Calibrates video_frames with the settings into pass; on an implausible layout, again with the other
// feature type, then with links only between input-order neighbours. Every layout tried is reported on
// standard error. With settings.check_view_order, cameras given out of order stop it after the first
// attempt, with viewOrder set.
CheckedCalibration calibrateWithCheckedLayout(const std::vector<cv::Mat>& video_frames,
                                              const StitchingSettings& settings, CalibrationPass& pass,
                                              const PlausibleCameras& plausibleCameras = {});

// The layouts of a run's calibrations as a JSON file, rewritten after each one so it always holds every
// calibration so far. The run writes it aside and puts it beside the panorama with the panorama.
class LayoutRecord {
  public:
    // `shownAs` is the name messages give the file.
    LayoutRecord(std::string path, std::string shownAs)
        : path(std::move(path)), shownAs(std::move(shownAs)) {}
    // False (with a line on standard error) when the file cannot be written; the run goes on without it.
    bool add(const PanoramaLayout& layout, int firstFrameSet);
    // Frames skipped at each camera's start, written with each camera of every calibration
    // ("offsetFrames"), and how they were settled, written as the file's "startOffsets" (a JSON value).
    void setStartOffsets(std::vector<int> offsetFrames, std::string startOffsetsJson);
    bool empty() const { return calibrations.empty(); }

  private:
    std::string path;
    std::string shownAs;
    std::vector<std::string> calibrations;
    std::vector<int> offsetFrames;
    std::string startOffsets = "[]";
};
