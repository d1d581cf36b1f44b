#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace surf {

// Side of the resampled patch: one pixel per s over the descriptor square plus one for the differences.
constexpr int kPatchSide = 21;

// Resamples the square of window x window bilinear samples, `spacing` image pixels apart, centred on
// `centre` with its x axis turned by `angle` radians, onto a kPatchSide x kPatchSide grid: each grid cell
// the area-weighted sum of the samples it covers (the common scale factor is irrelevant once the
// descriptor is normalised). Coordinates outside the image repeat the border pixel. grayF: CV_32FC1.
void sampleOrientedPatch(const cv::Mat& grayF, cv::Point2f centre, double angle, int window,
                         float patch[kPatchSide][kPatchSide], float spacing = 1.f);

// The gray image as CV_32F and successively halved copies (each pixel the mean of a 2 x 2 block), so that
// the patch of a large keypoint can be resampled from a level where a grid cell spans only 2-4 pixels:
// the cell still averages the same image area, at a cost that no longer grows with the keypoint's scale.
class SamplingPyramid {
  public:
    // Builds levels until one grid cell of scale maxScale spans fewer than 4 pixels (or the image is tiny).
    SamplingPyramid(const cv::Mat& gray, float maxScale);

    // Samples the patch for a keypoint of scale s (one grid cell per s) from the coarsest suitable level.
    void sample(cv::Point2f centre, double angle, float s, float patch[kPatchSide][kPatchSide]) const;

  private:
    static int levelFor(float s, int available);
    std::vector<cv::Mat> levels_;
};

}  // namespace surf
