#include "stitching/feather_weight_blender.h"

#include <opencv2/core/utility.hpp>

#include <vector>

namespace {

// A panorama pixel counts as covered when its summed weight exceeds this; the library blender's threshold.
constexpr float kCoveredWeight = 1e-5f;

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
            const float* w = channelWeights.data();
            for (int k = 0; k < 3 * img.cols; ++k) target[k] += static_cast<short>(source[k] * w[k]);
        }
    });
}

// Divides every accumulated pixel by its summed weight, as cv::detail::normalizeUsingWeightMap does, but over
// all cores.
void FeatherWeightBlender::normalise() {
    cv::Mat panorama = dst_.getMat(cv::ACCESS_RW);
    cv::parallel_for_(cv::Range(0, panorama.rows), [&](const cv::Range& rows) {
        for (int y = rows.start; y < rows.end; ++y) {
            short* pixel = panorama.ptr<short>(y);
            const float* sum = weightSum.ptr<float>(y);
            for (int x = 0; x < panorama.cols; ++x) {
                const float divisor = sum[x] + kCoveredWeight;
                pixel[3 * x] = static_cast<short>(pixel[3 * x] / divisor);
                pixel[3 * x + 1] = static_cast<short>(pixel[3 * x + 1] / divisor);
                pixel[3 * x + 2] = static_cast<short>(pixel[3 * x + 2] / divisor);
            }
        }
    });
}

void FeatherWeightBlender::blend(cv::InputOutputArray dst, cv::InputOutputArray dst_mask) {
    normalise();
    cv::compare(weightSum, kCoveredWeight, dst_mask_, cv::CMP_GT);
    cv::detail::Blender::blend(dst, dst_mask);
    weightSum.release();
}
