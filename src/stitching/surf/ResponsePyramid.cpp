#include "stitching/surf/ResponsePyramid.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>

namespace surf {
namespace {

// The smallest filter: 9 x 9, standing for a Gaussian of sigma 1.2.
constexpr int kBaseSide = 9;
constexpr int kSideIncrement = 6;
// Weight balancing the box Dxy against the box Dxx and Dyy, squared; the threshold is tuned with it.
constexpr float kMixedWeightSquared = 0.81f;
// Rows of one parallel job: large enough to amortise scheduling, small enough to balance layers.
constexpr int kRowsPerJob = 16;

// Corners of the 9 x 9 templates (x = column), half-open.
constexpr int kLobeEdges[4] = {0, 3, 6, 9};    // Dxx lobes side by side
constexpr int kLobeSpan[2] = {2, 7};           // their extent across
constexpr int kSquareEdges[4] = {1, 4, 5, 8};  // Dxy squares: [1, 4) and [5, 8) on both axes

// No template corner times side / 9 ever ends in exactly .5, so the rounding mode cannot matter.
int scaled(int corner, int side) { return cvRound(corner * static_cast<double>(side) / kBaseSide); }

HessianFilter::Box boxAt(int x0, int y0, int x1, int y1, int stride) {
    return {y0 * stride + x0, y0 * stride + x1, y1 * stride + x0, y1 * stride + x1};
}

LayerGeometry geometryOf(int octave, int layer, cv::Size imageSize) {
    LayerGeometry g;
    g.octave = octave;
    g.side = filterSide(octave, layer);
    g.step = 1 << octave;
    g.margin = (g.side / 2) / g.step;
    g.rows = imageSize.height / g.step;
    g.cols = imageSize.width / g.step;
    const int rowSamples = (imageSize.height - g.side) / g.step + 1;
    const int colSamples = (imageSize.width - g.side) / g.step + 1;
    g.rowRange = cv::Range(g.margin, std::min(g.rows, g.margin + rowSamples));
    g.colRange = cv::Range(g.margin, std::min(g.cols, g.margin + colSamples));
    return g;
}

template <typename Sum>
inline Sum boxSum(const Sum* anchor, const HessianFilter::Box& b) {
    return anchor[b.bottomRight] - anchor[b.topRight] - anchor[b.bottomLeft] + anchor[b.topLeft];
}

// Box sums are exact in the table's type and stay below 2^24 for every filter used, so the float result is
// the same for 32-bit and 64-bit tables.
template <typename Sum>
inline void hessianAt(const Sum* anchor, const HessianFilter& f, float& dxx, float& dyy, float& dxy) {
    dxx = f.lobeScale * static_cast<float>(boxSum(anchor, f.xxOuter) - 3 * boxSum(anchor, f.xxMiddle));
    dyy = f.lobeScale * static_cast<float>(boxSum(anchor, f.yyOuter) - 3 * boxSum(anchor, f.yyMiddle));
    dxy = f.squareScale * static_cast<float>(boxSum(anchor, f.xy[0]) + boxSum(anchor, f.xy[3]) -
                                             boxSum(anchor, f.xy[1]) - boxSum(anchor, f.xy[2]));
}

template <typename Sum>
const Sum* anchorOf(const cv::Mat& sums, const LayerGeometry& g, int row, int col) {
    return sums.ptr<Sum>((row - g.margin) * g.step) + (col - g.margin) * g.step;
}

// kStep > 0 fixes the sampling step at compile time so the contiguous first octave vectorises.
template <typename Sum, int kStep>
void evaluateRows(const cv::Mat& sums, ResponseLayer& layer, int rowBegin, int rowEnd) {
    const LayerGeometry& g = layer.geometry;
    const HessianFilter f = layer.filter;
    const int step = kStep > 0 ? kStep : g.step;
    const int count = g.colRange.end - g.colRange.start;
    for (int row = rowBegin; row < rowEnd; ++row) {
        const Sum* anchor = anchorOf<Sum>(sums, g, row, g.colRange.start);
        float* line = layer.det.ptr<float>(row);
        std::fill(line, line + g.colRange.start, 0.f);
        std::fill(line + g.colRange.end, line + g.cols, 0.f);
        float* det = line + g.colRange.start;
        for (int k = 0; k < count; ++k) {
            float dxx, dyy, dxy;
            hessianAt(anchor + k * step, f, dxx, dyy, dxy);
            det[k] = dxx * dyy - kMixedWeightSquared * dxy * dxy;
        }
    }
}

template <typename Sum>
void evaluate(const cv::Mat& sums, ResponseLayer& layer, int rowBegin, int rowEnd) {
    if (layer.geometry.step == 1)
        evaluateRows<Sum, 1>(sums, layer, rowBegin, rowEnd);
    else
        evaluateRows<Sum, 0>(sums, layer, rowBegin, rowEnd);
}

struct RowJob {
    ResponseLayer* layer;
    int rowBegin, rowEnd;
};

}  // namespace

int filterSide(int octave, int layer) { return (kBaseSide + kSideIncrement * layer) << octave; }

HessianFilter HessianFilter::forSide(int side, size_t stride) {
    const int st = static_cast<int>(stride);
    int lobe[4], span[2], square[4];
    for (int k = 0; k < 4; ++k) lobe[k] = scaled(kLobeEdges[k], side);
    for (int k = 0; k < 2; ++k) span[k] = scaled(kLobeSpan[k], side);
    for (int k = 0; k < 4; ++k) square[k] = scaled(kSquareEdges[k], side);
    const int lobeWidth = lobe[1] - lobe[0], squareWidth = square[1] - square[0];
    CV_Assert(lobe[2] - lobe[1] == lobeWidth && lobe[3] - lobe[2] == lobeWidth &&
              square[3] - square[2] == squareWidth);

    HessianFilter f;
    f.xxOuter = boxAt(lobe[0], span[0], lobe[3], span[1], st);
    f.xxMiddle = boxAt(lobe[1], span[0], lobe[2], span[1], st);
    f.yyOuter = boxAt(span[0], lobe[0], span[1], lobe[3], st);
    f.yyMiddle = boxAt(span[0], lobe[1], span[1], lobe[2], st);
    f.xy[0] = boxAt(square[0], square[0], square[1], square[1], st);
    f.xy[1] = boxAt(square[2], square[0], square[3], square[1], st);
    f.xy[2] = boxAt(square[0], square[2], square[1], square[3], st);
    f.xy[3] = boxAt(square[2], square[2], square[3], square[3], st);
    f.lobeScale = 1.f / static_cast<float>(lobeWidth * (span[1] - span[0]));
    f.squareScale = 1.f / static_cast<float>(squareWidth * squareWidth);
    return f;
}

cv::Point2f LayerGeometry::imagePoint(float row, float col) const {
    const float centre = (side - 1) * 0.5f;
    return {(col - margin) * step + centre, (row - margin) * step + centre};
}

ResponsePyramid::ResponsePyramid(const cv::Mat& sums, cv::Size imageSize, int octaves, int layersPerOctave)
    : sums_(sums) {
    CV_Assert(sums.type() == CV_32S || sums.type() == CV_64F);
    const int shorterSide = std::min(imageSize.width, imageSize.height);
    std::vector<RowJob> jobs;
    for (int o = 0; o < octaves; ++o) {
        std::vector<ResponseLayer> layers;
        for (int i = 0; i < layersPerOctave + 2 && filterSide(o, i) <= shorterSide; ++i) {
            ResponseLayer layer;
            layer.geometry = geometryOf(o, i, imageSize);
            layer.filter = HessianFilter::forSide(layer.geometry.side, sums.step1());
            // Only the rows no filter reaches are cleared here; the parallel jobs fill the rest.
            const LayerGeometry& g = layer.geometry;
            layer.det.create(g.rows, g.cols, CV_32F);
            layer.det.rowRange(0, g.rowRange.start).setTo(0);
            layer.det.rowRange(g.rowRange.end, g.rows).setTo(0);
            layers.push_back(layer);
        }
        // An octave needs at least three layers to hold a scale-space extremum.
        if (layers.size() < 3) break;
        octaves_.push_back(std::move(layers));
    }
    for (auto& layers : octaves_)
        for (auto& layer : layers)
            for (int r = layer.geometry.rowRange.start; r < layer.geometry.rowRange.end; r += kRowsPerJob)
                jobs.push_back({&layer, r, std::min(r + kRowsPerJob, layer.geometry.rowRange.end)});

    const bool wide = sums.type() == CV_64F;
    cv::parallel_for_(cv::Range(0, static_cast<int>(jobs.size())), [&](const cv::Range& range) {
        for (int j = range.start; j < range.end; ++j) {
            if (wide)
                evaluate<double>(sums_, *jobs[j].layer, jobs[j].rowBegin, jobs[j].rowEnd);
            else
                evaluate<int>(sums_, *jobs[j].layer, jobs[j].rowBegin, jobs[j].rowEnd);
        }
    });
}

float ResponsePyramid::trace(const ResponseLayer& layer, int row, int col) const {
    float dxx, dyy, dxy;
    if (sums_.type() == CV_64F)
        hessianAt(anchorOf<double>(sums_, layer.geometry, row, col), layer.filter, dxx, dyy, dxy);
    else
        hessianAt(anchorOf<int>(sums_, layer.geometry, row, col), layer.filter, dxx, dyy, dxy);
    return dxx + dyy;
}

}  // namespace surf
