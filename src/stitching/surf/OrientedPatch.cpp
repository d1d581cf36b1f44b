#include "stitching/surf/OrientedPatch.h"

#include <algorithm>
#include <cmath>
#include <opencv2/imgproc.hpp>
#include <vector>

namespace surf {
namespace {

// Wider windows (huge keypoints on images too small for a coarser level) go through OpenCV's resampling.
constexpr int kMaxFusedWindow = 1024;
// A cell spans [kMinCellPixels, 2 * kMinCellPixels) pixels at its level, which bounds the cost of a patch
// whatever the keypoint's scale. The 2 x 2 means and the bilinear tent of a coarse level widen each cell's
// footprint a little; cells then differ by 1-2 % on average from full-resolution sampling, which left
// matching unchanged on test photos.
constexpr float kMinCellPixels = 2.f;
// The smallest window worth resampling; only provided keypoints with a tiny size come near it.
constexpr int kMinWindow = 2;

// How the unit intervals [i, i + 1) of a window axis split over kPatchSide cells of width window / kPatchSide
// (at least 1, so an interval meets at most two neighbouring cells).
struct AxisCoverage {
    int cell[kMaxFusedWindow];
    float first[kMaxFusedWindow], second[kMaxFusedWindow];
    int length = 0;

    explicit AxisCoverage(int window) : length(window) {
        const double width = static_cast<double>(window) / kPatchSide;
        for (int i = 0; i < window; ++i) {
            const int c = std::min(static_cast<int>(i / width), kPatchSide - 1);
            const double boundary = (c + 1) * width;
            cell[i] = c;
            if (i + 1 <= boundary + 1e-9) {
                first[i] = 1.f;
                second[i] = 0.f;
            } else {
                first[i] = static_cast<float>(boundary - i);
                second[i] = static_cast<float>(i + 1 - boundary);
            }
        }
    }
};

// Bilinear sample with the border pixel repeated outside the image.
inline float bilinear(const cv::Mat& image, float x, float y) {
    x = std::min(std::max(x, 0.f), static_cast<float>(image.cols - 1));
    y = std::min(std::max(y, 0.f), static_cast<float>(image.rows - 1));
    const int x0 = static_cast<int>(x), y0 = static_cast<int>(y);
    const float fx = x - x0, fy = y - y0;
    const int x1 = std::min(x0 + 1, image.cols - 1), y1 = std::min(y0 + 1, image.rows - 1);
    const float* upper = image.ptr<float>(y0);
    const float* lower = image.ptr<float>(y1);
    const float top = upper[x0] + fx * (upper[x1] - upper[x0]);
    const float bottom = lower[x0] + fx * (lower[x1] - lower[x0]);
    return top + fy * (bottom - top);
}

// One window row of bilinear samples lying inside the image. Split into three loops so that the index and
// weight arithmetic and the blend vectorise; only the four loads per sample stay scalar.
struct RowScratch {
    std::vector<int> offset;
    std::vector<float> wx, wy, p00, p01, p10, p11;
    void resize(int n) {
        for (auto* v : {&wx, &wy, &p00, &p01, &p10, &p11}) v->resize(n);
        offset.resize(n);
    }
};

void sampleRowInside(const cv::Mat& image, float x, float y, float c, float s, int count, RowScratch& t,
                     float* line) {
    const int stride = static_cast<int>(image.step1());
    int* offset = t.offset.data();
    float *wx = t.wx.data(), *wy = t.wy.data();
    for (int k = 0; k < count; ++k) {
        const float fx = x + k * c, fy = y + k * s;
        const int ix = static_cast<int>(fx), iy = static_cast<int>(fy);
        wx[k] = fx - ix;
        wy[k] = fy - iy;
        offset[k] = iy * stride + ix;
    }
    const float* base = image.ptr<float>();
    float *p00 = t.p00.data(), *p01 = t.p01.data(), *p10 = t.p10.data(), *p11 = t.p11.data();
    for (int k = 0; k < count; ++k) {
        const float* p = base + offset[k];
        p00[k] = p[0];
        p01[k] = p[1];
        p10[k] = p[stride];
        p11[k] = p[stride + 1];
    }
    for (int k = 0; k < count; ++k) {
        const float top = p00[k] + wx[k] * (p01[k] - p00[k]);
        const float bottom = p10[k] + wx[k] * (p11[k] - p10[k]);
        line[k] = top + wy[k] * (bottom - top);
    }
}

// Area sums in two passes: rows of bilinear samples are first added into the grid row(s) they cover (a
// vectorisable loop), then each grid row is folded into its cells, so no per-sample dependency chain.
template <bool kClamp>
void accumulate(const cv::Mat& image, const AxisCoverage& axis, float originX, float originY, float c,
                float s, float patch[kPatchSide][kPatchSide]) {
    const int window = axis.length;
    thread_local std::vector<float> buffer;
    thread_local RowScratch scratch;
    buffer.assign(static_cast<size_t>(kPatchSide + 2) * window, 0.f);
    if (!kClamp) scratch.resize(window);
    float* line = buffer.data();
    float* gridRows = line + window;  // kPatchSide + 1 rows of `window` columns
    for (int r = 0; r < window; ++r) {
        const float rowX = originX - r * s, rowY = originY + r * c;
        if (kClamp) {
            for (int col = 0; col < window; ++col)
                line[col] = bilinear(image, rowX + col * c, rowY + col * s);
        } else {
            sampleRowInside(image, rowX, rowY, c, s, window, scratch, line);
        }
        float* upper = gridRows + axis.cell[r] * window;
        const float first = axis.first[r];
        for (int col = 0; col < window; ++col) upper[col] += first * line[col];
        const float second = axis.second[r];
        if (second == 0.f) continue;
        float* lower = upper + window;
        for (int col = 0; col < window; ++col) lower[col] += second * line[col];
    }
    for (int k = 0; k < kPatchSide; ++k) {
        const float* sums = gridRows + k * window;
        float cells[kPatchSide + 1] = {};
        for (int col = 0; col < window; ++col) {
            cells[axis.cell[col]] += axis.first[col] * sums[col];
            cells[axis.cell[col] + 1] += axis.second[col] * sums[col];
        }
        std::copy(cells, cells + kPatchSide, patch[k]);
    }
}

// Windows narrower than the grid (provided keypoints with a tiny size) or wider than kMaxFusedWindow.
void sampleSmallWindow(const cv::Mat& grayF, float originX, float originY, float c, float s, int window,
                       float patch[kPatchSide][kPatchSide]) {
    const cv::Matx23d patchToImage(c, -s, originX, s, c, originY);
    cv::Mat windowPixels, grid;
    cv::warpAffine(grayF, windowPixels, patchToImage, cv::Size(window, window),
                   cv::INTER_LINEAR | cv::WARP_INVERSE_MAP, cv::BORDER_REPLICATE);
    cv::resize(windowPixels, grid, cv::Size(kPatchSide, kPatchSide), 0, 0, cv::INTER_AREA);
    for (int r = 0; r < kPatchSide; ++r)
        std::copy(grid.ptr<float>(r), grid.ptr<float>(r) + kPatchSide, patch[r]);
}

}  // namespace

void sampleOrientedPatch(const cv::Mat& grayF, cv::Point2f centre, double angle, int window,
                         float patch[kPatchSide][kPatchSide], float spacing) {
    CV_Assert(grayF.type() == CV_32FC1 && window > 0 && spacing > 0);
    // One sample step along the window's x axis; its y axis is this turned by +90 degrees.
    const float c = static_cast<float>(spacing * std::cos(angle)),
                s = static_cast<float>(spacing * std::sin(angle));
    const float half = (window - 1) * 0.5f;
    // Image point of window pixel (0, 0); window pixel (r, col) lies at origin + col * (c, s) + r * (-s, c).
    const float originX = centre.x - half * c + half * s;
    const float originY = centre.y - half * s - half * c;
    if (window < kPatchSide || window > kMaxFusedWindow) {
        sampleSmallWindow(grayF, originX, originY, c, s, window, patch);
        return;
    }
    const AxisCoverage axis(window);
    // The window's corners bound it; inside the image no sample needs clamping.
    const float extent = window - 1;
    float minX = originX, maxX = originX, minY = originY, maxY = originY;
    for (const cv::Point2f d : {cv::Point2f(extent * c, extent * s), cv::Point2f(-extent * s, extent * c),
                                cv::Point2f(extent * (c - s), extent * (s + c))}) {
        minX = std::min(minX, originX + d.x);
        maxX = std::max(maxX, originX + d.x);
        minY = std::min(minY, originY + d.y);
        maxY = std::max(maxY, originY + d.y);
    }
    const bool inside = minX >= 0 && minY >= 0 && maxX < grayF.cols - 1 && maxY < grayF.rows - 1;
    if (inside)
        accumulate<false>(grayF, axis, originX, originY, c, s, patch);
    else
        accumulate<true>(grayF, axis, originX, originY, c, s, patch);
}

SamplingPyramid::SamplingPyramid(const cv::Mat& gray, float maxScale) {
    cv::Mat base;
    gray.convertTo(base, CV_32F);
    levels_.push_back(base);
    while (levelFor(maxScale, static_cast<int>(levels_.size()) + 1) == static_cast<int>(levels_.size())) {
        const cv::Mat& finer = levels_.back();
        if (finer.cols < 4 || finer.rows < 4) break;
        // An even crop keeps every coarse pixel the exact mean of one 2 x 2 block.
        const cv::Mat even = finer(cv::Rect(0, 0, finer.cols & ~1, finer.rows & ~1));
        cv::Mat coarse;
        cv::resize(even, coarse, cv::Size(even.cols / 2, even.rows / 2), 0, 0, cv::INTER_AREA);
        levels_.push_back(coarse);
    }
}

int SamplingPyramid::levelFor(float s, int available) {
    int level = 0;
    while (level + 1 < available && s / static_cast<float>(1 << (level + 1)) >= kMinCellPixels) ++level;
    return level;
}

void SamplingPyramid::sample(cv::Point2f centre, double angle, float s,
                             float patch[kPatchSide][kPatchSide]) const {
    const int level = levelFor(s, static_cast<int>(levels_.size()));
    const float factor = static_cast<float>(1 << level);
    // Pixel centres: level-0 coordinate x is (x + 0.5) / factor - 0.5 at this level.
    const cv::Point2f at((centre.x + 0.5f) / factor - 0.5f, (centre.y + 0.5f) / factor - 0.5f);
    // The descriptor square (kPatchSide - 1 cells of s) plus one cell for the differences, in whole
    // full-resolution pixels; at a coarse level the samples are spaced to cover exactly that extent.
    const float extent = std::max(kMinWindow, static_cast<int>(kPatchSide * s)) / factor;
    const int window = std::max(kMinWindow, cvRound(extent));
    sampleOrientedPatch(levels_[level], at, angle, window, patch, extent / window);
}

}  // namespace surf
