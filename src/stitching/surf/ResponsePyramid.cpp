#include "stitching/surf/ResponsePyramid.h"

#include <opencv2/core/utility.hpp>

#include <algorithm>

namespace surf {
namespace {

// The smallest filter: 9 x 9, standing for a Gaussian of sigma 1.2.
constexpr int kBaseSide = 9;
constexpr int kSideIncrement = 6;
// Weight balancing the box Dxy against the box Dxx and Dyy, squared; the threshold is tuned with it.
constexpr float kMixedWeightSquared = 0.81f;
// Rows of one parallel job: large enough to amortise scheduling, small enough to balance layers.
constexpr int kRowsPerJob = 16;

struct TemplateBox {
    int x0, y0, x1, y1;
    float weight;
};
constexpr TemplateBox kDxx[3] = {{0, 2, 3, 7, 1.f}, {3, 2, 6, 7, -2.f}, {6, 2, 9, 7, 1.f}};
constexpr TemplateBox kDyy[3] = {{2, 0, 7, 3, 1.f}, {2, 3, 7, 6, -2.f}, {2, 6, 7, 9, 1.f}};
constexpr TemplateBox kDxy[4] = {{1, 1, 4, 4, 1.f}, {5, 1, 8, 4, -1.f}, {1, 5, 4, 8, -1.f}, {5, 5, 8, 8, 1.f}};

// No template corner times side / 9 ever ends in exactly .5, so the rounding mode cannot matter.
BoxTerm scaledTerm(const TemplateBox& box, int side, size_t stride) {
    const double ratio = static_cast<double>(side) / kBaseSide;
    return makeBoxTerm(cvRound(box.x0 * ratio), cvRound(box.y0 * ratio), cvRound(box.x1 * ratio),
                       cvRound(box.y1 * ratio), box.weight, stride);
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
inline void hessianAt(const Sum* anchor, const HessianFilter& f, float& dxx, float& dyy, float& dxy) {
    dxx = weightedBox(anchor, f.xx[0]) + weightedBox(anchor, f.xx[1]) + weightedBox(anchor, f.xx[2]);
    dyy = weightedBox(anchor, f.yy[0]) + weightedBox(anchor, f.yy[1]) + weightedBox(anchor, f.yy[2]);
    dxy = weightedBox(anchor, f.xy[0]) + weightedBox(anchor, f.xy[1]) + weightedBox(anchor, f.xy[2]) +
          weightedBox(anchor, f.xy[3]);
}

template <typename Sum>
const Sum* anchorOf(const cv::Mat& sums, const LayerGeometry& g, int row, int col) {
    return sums.ptr<Sum>((row - g.margin) * g.step) + (col - g.margin) * g.step;
}

template <typename Sum>
void evaluateRows(const cv::Mat& sums, ResponseLayer& layer, int rowBegin, int rowEnd) {
    const LayerGeometry& g = layer.geometry;
    const HessianFilter& f = layer.filter;
    for (int row = rowBegin; row < rowEnd; ++row) {
        const Sum* anchor = anchorOf<Sum>(sums, g, row, g.colRange.start);
        float* det = layer.det.ptr<float>(row);
        for (int col = g.colRange.start; col < g.colRange.end; ++col, anchor += g.step) {
            float dxx, dyy, dxy;
            hessianAt(anchor, f, dxx, dyy, dxy);
            det[col] = dxx * dyy - kMixedWeightSquared * dxy * dxy;
        }
    }
}

struct RowJob {
    ResponseLayer* layer;
    int rowBegin, rowEnd;
};

}  // namespace

int filterSide(int octave, int layer) { return (kBaseSide + kSideIncrement * layer) << octave; }

HessianFilter HessianFilter::forSide(int side, size_t stride) {
    HessianFilter f;
    for (int k = 0; k < 3; ++k) {
        f.xx[k] = scaledTerm(kDxx[k], side, stride);
        f.yy[k] = scaledTerm(kDyy[k], side, stride);
    }
    for (int k = 0; k < 4; ++k) f.xy[k] = scaledTerm(kDxy[k], side, stride);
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
            layer.det = cv::Mat::zeros(layer.geometry.rows, layer.geometry.cols, CV_32F);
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
                evaluateRows<double>(sums_, *jobs[j].layer, jobs[j].rowBegin, jobs[j].rowEnd);
            else
                evaluateRows<int>(sums_, *jobs[j].layer, jobs[j].rowBegin, jobs[j].rowEnd);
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
