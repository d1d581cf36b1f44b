#include "stitching/composition/feather_plan.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

namespace {

// The library blender's epsilon: a pixel is covered when its summed weight exceeds it, and it is added to
// every divisor.
constexpr float WEIGHT_EPS = 1e-5f;

// Whether a value at full weight, alone, comes out of the library's truncations as the value less one (0
// staying 0), as the solo pixels are composed. Checked rather than assumed, since it rests on float rounding.
bool fullWeightGivesValueLessOne() {
    for (int value = 0; value < 256; ++value) {
        const short product = static_cast<short>(static_cast<short>(value) * 1.f);
        const short quotient = static_cast<short>(product / (1.f + WEIGHT_EPS));
        if (quotient != std::max(value - 1, 0)) return false;
    }
    return true;
}

// Lengthens the last span of `spans` by the pixel at x when it ends just before it, else opens one there.
void extend(std::vector<FeatherPlan::Span>& spans, int row, int x, size_t offset) {
    if (!spans.empty() && spans.back().end == x)
        ++spans.back().end;
    else
        spans.push_back({row, x, x + 1, offset});
}

}  // namespace

FeatherPlan::FeatherPlan(cv::Rect panorama, const std::vector<cv::Mat>& blendMasks,
                         const std::vector<cv::Point>& corners, float sharpness)
    : panorama_(panorama), cameras_(blendMasks.size()) {
    CV_Assert(corners.size() >= blendMasks.size());
    const size_t count = blendMasks.size();
    std::vector<cv::Mat> weights(count);
    cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
        for (int i = range.start; i < range.end; ++i)
            cv::detail::createWeightMap(blendMasks[i], sharpness, weights[i]);
    });
    // The library sums the weights camera by camera in single precision; so does this, in the same order.
    cv::Mat weightSum(panorama.size(), CV_32F, cv::Scalar::all(0));
    for (size_t i = 0; i < count; ++i) {
        const cv::Rect placed(corners[i] - panorama.tl(), blendMasks[i].size());
        cameras_[i].placement = placed;
        CV_Assert(blendMasks[i].type() == CV_8U && (placed & cv::Rect({}, panorama.size())) == placed);
        cv::Mat target = weightSum(placed);
        target += weights[i];
    }
    cv::compare(weightSum, WEIGHT_EPS, coverage_, cv::CMP_GT);

    std::vector<RowPlan> rows(static_cast<size_t>(panorama.height));
    cv::parallel_for_(cv::Range(0, panorama.height), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) rows[y] = planRow(y, weightSum, weights);
    });
    for (const RowPlan& row : rows) append(row);
}

FeatherPlan::RowPlan FeatherPlan::planRow(int row, const cv::Mat& weightSum,
                                          const std::vector<cv::Mat>& weights) const {
    static const bool soloShortcut = fullWeightGivesValueLessOne();
    const size_t count = cameras_.size();
    RowPlan plan;
    plan.solo.resize(count);
    plan.shared.resize(count);
    plan.weights.resize(count);
    // Each camera's weights along this row, or null where the camera does not reach the row.
    std::vector<const float*> rowWeights(count, nullptr);
    for (size_t i = 0; i < count; ++i) {
        const int y = row - cameras_[i].placement.y;
        if (y >= 0 && y < weights[i].rows) rowWeights[i] = weights[i].ptr<float>(y);
    }
    std::vector<float> pixelWeights(count);
    const float* sum = weightSum.ptr<float>(row);
    for (int x = 0; x < weightSum.cols; ++x) {
        int contributors = 0;
        size_t only = 0;
        for (size_t i = 0; i < count; ++i) {
            const int local = x - cameras_[i].placement.x;
            const bool inside = rowWeights[i] && local >= 0 && local < weights[i].cols;
            pixelWeights[i] = inside ? rowWeights[i][local] : 0.f;
            if (pixelWeights[i] > 0) {
                ++contributors;
                only = i;
            }
        }
        if (!(sum[x] > WEIGHT_EPS)) {
            extend(plan.uncovered, row, x, 0);
        } else if (soloShortcut && contributors == 1 && pixelWeights[only] == 1.f) {
            extend(plan.solo[only], row, x, 0);
        } else {
            const size_t value = plan.divisors.size();
            extend(plan.zone, row, x, value);
            plan.divisors.insert(plan.divisors.end(), 3, sum[x] + WEIGHT_EPS);
            for (size_t i = 0; i < count; ++i) {
                plan.weights[i].insert(plan.weights[i].end(), 3, pixelWeights[i]);
                if (pixelWeights[i] > 0) extend(plan.shared[i], row, x, value);
            }
        }
    }
    return plan;
}

void FeatherPlan::append(const RowPlan& row) {
    const size_t base = divisors_.size();
    auto shifted = [base](std::vector<Span>& target, const std::vector<Span>& spans) {
        for (Span span : spans) {
            span.offset += base;
            target.push_back(span);
        }
    };
    uncovered_.insert(uncovered_.end(), row.uncovered.begin(), row.uncovered.end());
    shifted(zone_, row.zone);
    divisors_.insert(divisors_.end(), row.divisors.begin(), row.divisors.end());
    for (size_t i = 0; i < cameras_.size(); ++i) {
        Camera& camera = cameras_[i];
        camera.solo.insert(camera.solo.end(), row.solo[i].begin(), row.solo[i].end());
        shifted(camera.shared, row.shared[i]);
        camera.weights.insert(camera.weights.end(), row.weights[i].begin(), row.weights[i].end());
    }
}
