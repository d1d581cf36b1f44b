#include "stitching/feather_weight_blender.h"

#include <opencv2/core/utility.hpp>

#include <vector>

namespace {

// A panorama pixel counts as covered when its summed weight exceeds this; the library blender's threshold.
constexpr float kCoveredWeight = 1e-5f;

// The per-row kernels work on plain arrays that cannot overlap, so the compiler vectorises them.
void accumulateRow(short* __restrict target, const short* __restrict source, const float* __restrict weights,
                   int values) {
    for (int k = 0; k < values; ++k) target[k] += static_cast<short>(source[k] * weights[k]);
}

// keep is all ones for a covered value and 0 for an uncovered one, which becomes 0.
void normaliseRow(short* __restrict values, const float* __restrict divisors, const short* __restrict keep,
                  int count) {
    for (int k = 0; k < count; ++k) values[k] = static_cast<short>(static_cast<int>(values[k] / divisors[k]) & keep[k]);
}

}  // namespace

FeatherWeightBlender::FeatherWeightBlender(float sharpness) : sharpness(sharpness) {}

void FeatherWeightBlender::prepare(cv::Rect dst_roi) {
    cv::detail::Blender::prepare(dst_roi);
    weightSum.create(dst_roi.size(), CV_32F);
    weightSum.setTo(cv::Scalar::all(0));
}

void FeatherWeightBlender::feed(cv::InputArray img, cv::InputArray mask, cv::Point tl) {
    cv::Mat weights;
    cv::detail::createWeightMap(mask, sharpness, weights);
    feedWeighted(img.getMat(), weights, tl);
}

void FeatherWeightBlender::feedWeighted(const cv::Mat& img, const cv::Mat& weights, cv::Point tl) {
    CV_Assert(img.type() == CV_16SC3 && weights.type() == CV_32F && weights.size() == img.size());
    cv::Mat panorama = dst_.getMat(cv::ACCESS_RW);
    const int dx = tl.x - dst_roi_.x, dy = tl.y - dst_roi_.y;
    CV_Assert(dx >= 0 && dy >= 0 && dx + img.cols <= panorama.cols && dy + img.rows <= panorama.rows);
    // Rows are independent, so splitting them changes nothing in the sums. Each row's weights are first
    // repeated per channel so that the accumulation runs over plain arrays, which the compiler vectorises.
    cv::parallel_for_(cv::Range(0, img.rows), [&](const cv::Range& rows) {
        std::vector<float> channelWeights(3 * static_cast<size_t>(img.cols));
        for (int y = rows.start; y < rows.end; ++y) {
            const short* source = img.ptr<short>(y);
            const float* weight = weights.ptr<float>(y);
            short* target = panorama.ptr<short>(dy + y) + 3 * dx;
            float* sum = weightSum.ptr<float>(dy + y) + dx;
            for (int x = 0; x < img.cols; ++x) {
                channelWeights[3 * x] = channelWeights[3 * x + 1] = channelWeights[3 * x + 2] = weight[x];
                sum[x] += weight[x];
            }
            accumulateRow(target, source, channelWeights.data(), 3 * img.cols);
        }
    });
}

// Divides every accumulated pixel by its summed weight and marks the covered ones, as
// cv::detail::normalizeUsingWeightMap followed by the library's covered-weight test does, but in one pass over
// all cores; pixels left uncovered become 0 here already, as the base blender's masking would make them.
void FeatherWeightBlender::normalise() {
    cv::Mat panorama = dst_.getMat(cv::ACCESS_RW);
    cv::Mat covered = dst_mask_.getMat(cv::ACCESS_RW);
    cv::parallel_for_(cv::Range(0, panorama.rows), [&](const cv::Range& rows) {
        std::vector<float> divisors(3 * static_cast<size_t>(panorama.cols));
        std::vector<short> keep(3 * static_cast<size_t>(panorama.cols));
        for (int y = rows.start; y < rows.end; ++y) {
            short* pixel = panorama.ptr<short>(y);
            const float* sum = weightSum.ptr<float>(y);
            uchar* coveredRow = covered.ptr<uchar>(y);
            for (int x = 0; x < panorama.cols; ++x) {
                const bool isCovered = sum[x] > kCoveredWeight;
                coveredRow[x] = isCovered ? 255 : 0;
                divisors[3 * x] = divisors[3 * x + 1] = divisors[3 * x + 2] = sum[x] + kCoveredWeight;
                keep[3 * x] = keep[3 * x + 1] = keep[3 * x + 2] = isCovered ? -1 : 0;
            }
            normaliseRow(pixel, divisors.data(), keep.data(), 3 * panorama.cols);
        }
    });
}

void FeatherWeightBlender::blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) {
    normalise();
    cv::detail::Blender::blend(dst, dst_mask);
    weightSum.release();
}
