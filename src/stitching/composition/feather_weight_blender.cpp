#include "stitching/composition/feather_weight_blender.h"

#include <algorithm>
#include <cstring>

#include "stitching/composition/wide_vectors.h"

namespace {

// The per-span kernels work on plain arrays that cannot overlap, so the compiler vectorises them.

// A value alone at full weight, as the library blends it (feather_plan.h).
WIDE_VECTORS void copyLessOne(uchar* __restrict target, const uchar* __restrict source, int values) {
    for (int k = 0; k < values; ++k) target[k] = source[k] > 0 ? static_cast<uchar>(source[k] - 1) : 0;
}

// The library's product: the value times its weight in single precision, truncated to 16 bits; the first
// camera's products start the sums (the library adds them to zeros), the later ones add to them.
WIDE_VECTORS void open(short* __restrict sums, const uchar* __restrict source,
                       const float* __restrict weights, int values) {
    for (int k = 0; k < values; ++k) sums[k] = static_cast<short>(source[k] * weights[k]);
}

WIDE_VECTORS void accumulate(short* __restrict sums, const uchar* __restrict source,
                             const float* __restrict weights, int values) {
    for (int k = 0; k < values; ++k)
        sums[k] = static_cast<short>(sums[k] + static_cast<short>(source[k] * weights[k]));
}

// The library's normalisation, truncated, then the compositing stage's saturating conversion to 8 bits.
WIDE_VECTORS void normalise(uchar* __restrict target, const short* __restrict sums,
                            const float* __restrict divisors, int values) {
    for (int k = 0; k < values; ++k) {
        const int quotient = static_cast<short>(static_cast<int>(sums[k] / divisors[k]));
        target[k] = static_cast<uchar>(std::min(std::max(quotient, 0), 255));
    }
}

}  // namespace

void FeatherWeightBlender::prepare(std::shared_ptr<const FeatherPlan> next) {
    plan = std::move(next);
    // Always new storage: the caller may still hold the previous panorama.
    result = cv::Mat(plan->panorama().size(), CV_8UC3);
    // Every zone value has a first camera, whose products overwrite what the last frame set left.
    if (sumCount != plan->zoneValues()) {
        sumCount = plan->zoneValues();
        sums.reset(new short[sumCount]);
    }
}

void FeatherWeightBlender::feed(size_t camera, const cv::Mat& image) {
    CV_Assert(plan && !result.empty() && camera < plan->cameras() && image.type() == CV_8UC3 &&
              image.size() == plan->placement(camera).size());
    const cv::Point offset = plan->placement(camera).tl();
    auto source = [&](const FeatherPlan::Span& span) {
        return image.ptr<uchar>(span.row - offset.y) + 3 * (span.begin - offset.x);
    };
    for (const FeatherPlan::Span& span : plan->solo(camera))
        copyLessOne(result.ptr<uchar>(span.row) + 3 * span.begin, source(span), 3 * span.pixels());
    const float* weights = plan->zoneWeights(camera);
    for (const FeatherPlan::Span& span : plan->opening(camera))
        open(sums.get() + span.zone, source(span), weights + span.weight, 3 * span.pixels());
    for (const FeatherPlan::Span& span : plan->adding(camera))
        accumulate(sums.get() + span.zone, source(span), weights + span.weight, 3 * span.pixels());
}

void FeatherWeightBlender::blendTo8U(cv::Mat& panorama, cv::Mat& mask) {
    CV_Assert(plan && !result.empty());
    for (const FeatherPlan::Span& span : plan->uncovered())
        std::memset(result.ptr<uchar>(span.row) + 3 * span.begin, 0, 3 * static_cast<size_t>(span.pixels()));
    const float* divisors = plan->zoneDivisors();
    for (const FeatherPlan::Span& span : plan->zone())
        normalise(result.ptr<uchar>(span.row) + 3 * span.begin, sums.get() + span.zone, divisors + span.zone,
                  3 * span.pixels());
    panorama = result;
    result = cv::Mat();
    mask = plan->coverage().clone();
}
