#include "stitching/composition/feather_weight_blender.h"

#include <opencv2/core/utility.hpp>
#include <vector>

namespace {

// A panorama pixel counts as covered when its summed weight exceeds this; the library blender's threshold.
constexpr float COVERED_WEIGHT = 1e-5f;

// The per-row kernels work on plain arrays that cannot overlap, so the compiler vectorises them.
template <typename Value>
void accumulateRow(short* __restrict target, const Value* __restrict source, const float* __restrict weights,
                   int values) {
    for (int k = 0; k < values; ++k) target[k] += static_cast<short>(source[k] * weights[k]);
}

// keep is all ones for a covered value and 0 for an uncovered one, which becomes 0.
void normaliseRow(short* __restrict values, const float* __restrict divisors, const short* __restrict keep,
                  int count) {
    for (int k = 0; k < count; ++k)
        values[k] = static_cast<short>(static_cast<int>(values[k] / divisors[k]) & keep[k]);
}

}  // namespace

FeatherWeightBlender::FeatherWeightBlender(float sharpness) : sharpness_(sharpness) {}

void FeatherWeightBlender::prepare(cv::Rect dst_roi) {
    dst_roi_ = dst_roi;
    sums.create(dst_roi.size(), CV_16SC3);
    sums.setTo(cv::Scalar::all(0));
    weightSum.create(dst_roi.size(), CV_32F);
    weightSum.setTo(cv::Scalar::all(0));
    covered.create(dst_roi.size(), CV_8U);
}

void FeatherWeightBlender::feed(cv::InputArray img, cv::InputArray mask, cv::Point tl) {
    cv::Mat weights;
    cv::detail::createWeightMap(mask, sharpness_, weights);
    feedWeighted(img.getMat(), weights, tl);
}

void FeatherWeightBlender::feedWeighted(const cv::Mat& img, const cv::Mat& weights, cv::Point tl) {
    CV_Assert((img.type() == CV_16SC3 || img.type() == CV_8UC3) && weights.type() == CV_32F &&
              weights.size() == img.size());
    const bool eightBit = img.depth() == CV_8U;
    const int dx = tl.x - dst_roi_.x, dy = tl.y - dst_roi_.y;
    CV_Assert(!sums.empty() && dx >= 0 && dy >= 0 && dx + img.cols <= sums.cols &&
              dy + img.rows <= sums.rows);
    // Rows are independent, so splitting them changes nothing in the sums. Each row's weights are first
    // repeated per channel so that the accumulation runs over plain arrays, which the compiler vectorises.
    cv::parallel_for_(cv::Range(0, img.rows), [&](const cv::Range& rows) {
        std::vector<float> channelWeights(3 * static_cast<size_t>(img.cols));
        for (int y = rows.start; y < rows.end; ++y) {
            const float* weight = weights.ptr<float>(y);
            float* sum = weightSum.ptr<float>(dy + y) + dx;
            for (int x = 0; x < img.cols; ++x) {
                channelWeights[3 * x] = channelWeights[3 * x + 1] = channelWeights[3 * x + 2] = weight[x];
                sum[x] += weight[x];
            }
            short* target = sums.ptr<short>(dy + y) + 3 * dx;
            // An 8-bit value gives the same product as its 16-bit copy would.
            if (eightBit)
                accumulateRow(target, img.ptr<uchar>(y), channelWeights.data(), 3 * img.cols);
            else
                accumulateRow(target, img.ptr<short>(y), channelWeights.data(), 3 * img.cols);
        }
    });
}

// As cv::detail::normalizeUsingWeightMap followed by the library's covered-weight test and masking, in one
// pass over all cores.
void FeatherWeightBlender::normalise() {
    cv::parallel_for_(cv::Range(0, sums.rows), [&](const cv::Range& rows) {
        std::vector<float> divisors(3 * static_cast<size_t>(sums.cols));
        std::vector<short> keep(3 * static_cast<size_t>(sums.cols));
        for (int y = rows.start; y < rows.end; ++y) {
            const float* sum = weightSum.ptr<float>(y);
            uchar* coveredRow = covered.ptr<uchar>(y);
            for (int x = 0; x < sums.cols; ++x) {
                const bool isCovered = sum[x] > COVERED_WEIGHT;
                coveredRow[x] = isCovered ? 255 : 0;
                divisors[3 * x] = divisors[3 * x + 1] = divisors[3 * x + 2] = sum[x] + COVERED_WEIGHT;
                keep[3 * x] = keep[3 * x + 1] = keep[3 * x + 2] = isCovered ? -1 : 0;
            }
            normaliseRow(sums.ptr<short>(y), divisors.data(), keep.data(), 3 * sums.cols);
        }
    });
}

void FeatherWeightBlender::blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) {
    normalise();
    // The caller keeps these buffers, so the next prepare must start from new ones.
    dst.assign(sums);
    dst_mask.assign(covered);
    sums.release();
    weightSum.release();
    covered.release();
}

void FeatherWeightBlender::blendTo8U(cv::Mat& panorama, cv::Mat& mask) {
    normalise();
    // Always new buffers: the caller may still hold the previous panorama.
    cv::Mat converted;
    sums.convertTo(converted, CV_8U);
    panorama = converted;
    mask = covered.clone();
}
