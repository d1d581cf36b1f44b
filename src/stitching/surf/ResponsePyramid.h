#pragma once

#include <opencv2/core.hpp>
#include <vector>

namespace surf {

// Side of the box filter of layer `layer` (0 = smallest) in octave `octave`: every octave doubles the first
// octave's sides, and neighbouring layers differ by 6 * 2^octave.
int filterSide(int octave, int layer);

// Box approximations of the second Gaussian derivatives for one filter side, as corner offsets (table
// elements from the filter's top-left corner). The corners of the 9 x 9 templates are scaled by side / 9
// and rounded. Filter sides are multiples of 3, so the lobes of one derivative have equal areas and each
// response is a single integer combination of box sums times the inverse lobe area.
struct HessianFilter {
    struct Box {
        int topLeft, topRight, bottomLeft, bottomRight;
    };
    Box xxOuter, xxMiddle;  // Dxx = (outer - 3 middle) / lobe area: the three lobes and the centre lobe
    Box yyOuter, yyMiddle;  // Dyy likewise, transposed
    Box xy[4];              // Dxy = (TL + BR - TR - BL) / square area, in the order TL, TR, BL, BR
    float lobeScale = 0.f, squareScale = 0.f;

    static HessianFilter forSide(int side, size_t stride);
};

// Where a layer is evaluated. Sample (row, col) applies the filter whose top-left pixel is
// ((col - margin) * step, (row - margin) * step); one index is the same image point in every layer of an
// octave, so 3 x 3 x 3 neighbourhoods line up.
struct LayerGeometry {
    int octave = 0;
    int side = 0;
    int step = 1;
    int margin = 0;
    int rows = 0, cols = 0;        // map size: image size / step
    cv::Range rowRange, colRange;  // samples whose whole filter lies inside the image

    cv::Point2f imagePoint(float row, float col) const;
};

struct ResponseLayer {
    LayerGeometry geometry;
    HessianFilter filter;
    cv::Mat det;  // CV_32F, zero where not evaluated
};

// Determinant-of-Hessian maps of every usable layer (side no larger than the image), computed in parallel.
class ResponsePyramid {
  public:
    ResponsePyramid(const cv::Mat& sums, cv::Size imageSize, int octaves, int layersPerOctave);

    int octaveCount() const { return static_cast<int>(octaves_.size()); }
    const std::vector<ResponseLayer>& octave(int index) const { return octaves_[index]; }

    // Trace of the Hessian (Dxx + Dyy) at one sample; only needed at keypoints, so not stored.
    float trace(const ResponseLayer& layer, int row, int col) const;

  private:
    cv::Mat sums_;
    std::vector<std::vector<ResponseLayer>> octaves_;
};

}  // namespace surf
