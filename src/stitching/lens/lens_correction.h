#pragma once
// Straightens the frames of one camera: a lens model's undistortion as two pixel maps, made once for the
// camera's frame size (initUndistortRectifyMap) and applied to every frame with one remap. The corrected
// frame keeps the frame's size; its camera matrix is chosen so that every corrected pixel comes from the
// picture (no black corners, which the stitcher would take for scene), at the cost of a little of the
// picture's rim.
#include <memory>
#include <opencv2/core.hpp>
#include <string>
#include <vector>

#include "stitching/lens/lens_model.h"

class LensCorrection {
  public:
    // The correction for frames of frameSize; nullptr, with the reason in error, when the model is for
    // pictures of another aspect.
    static std::shared_ptr<const LensCorrection> forFrames(const LensModel& lens, cv::Size frameSize,
                                                           std::string& error);

    // corrected must not share data with distorted.
    void apply(const cv::Mat& distorted, cv::Mat& corrected) const;

    cv::Size frameSize() const { return size; }
    const cv::Matx33d& correctedCameraMatrix() const { return corrected; }

  private:
    cv::Size size;
    cv::Matx33d corrected;
    cv::Mat mapXY, mapInterpolation;
};

// Each input's correction from the LensFiles setting: one file for every input, or one per input in input
// order; a null entry leaves an input as it is. Empty files: nothing to correct (an empty result). Nothing,
// with one line in error naming the file and the fault, when a file is missing, is no lens file, or was
// measured on pictures of another aspect than its input's frames.
std::vector<std::shared_ptr<const LensCorrection>> lensCorrections(const std::vector<std::string>& files,
                                                                   const std::vector<cv::Size>& frameSizes,
                                                                   std::string& error);

// Applies each input's correction (where there is one) to its frame of a frame set, in place.
void correctFrames(const std::vector<std::shared_ptr<const LensCorrection>>& corrections,
                   std::vector<cv::Mat>& frames);
