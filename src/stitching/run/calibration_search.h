#pragma once
// Where the first calibration looks when the first frame set cannot be calibrated. A recording often starts
// black, fading in, or with a lens cap or a hand in front of a camera: the run's one calibration would then
// find nothing to match, although a second later the rig shows what it always shows. The cameras are fixed,
// so the geometry of a later frame set serves the frame sets before it as well.
#include <opencv2/core.hpp>
#include <opencv2/videoio.hpp>
#include <string>
#include <vector>

// At most this many later frame sets are tried, one a second of the first input.
constexpr int kMaxCalibrationTries = 10;

// The frame sets (counted from 0) to try after the first: one a second (at least one frame set apart) of
// a first input at fps, as many as kMaxCalibrationTries and all before noOfFrames.
std::vector<int> laterCalibrationFrameSets(double fps, int noOfFrames);

// The inputs read afresh, beside the run's own decoders, for the frame sets a calibration search asks for.
class LaterFrameSets {
  public:
    explicit LaterFrameSets(const std::vector<std::string>& paths);
    // The frame set `index`, at or after the last one read; false when an input has no such frame.
    bool read(int index, std::vector<cv::Mat>& frames);

  private:
    std::vector<cv::VideoCapture> videos;
    int next = 0;  // the index of the frame set a plain read gives
};
