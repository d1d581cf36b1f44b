/*
 * Works out ahead of blending how each panorama pixel is composed, and stores it as spans of
 * neighbouring pixels. A pixel is uncovered, solo (one camera at full weight) or in the zone,
 * where weighted values are summed and divided. The constructor runs in two passes: planRow sorts
 * each row with offsets counted from zero, then the offsets are shifted to panorama-wide positions
 * and fillRow writes divisors and weights there. The rows can run in parallel in both passes
 * because each touches only its own part of the shared arrays.
 */
#include "stitching/composition/feather_plan.h"

#include <algorithm>
#include <opencv2/core/utility.hpp>
#include <opencv2/stitching/detail/blenders.hpp>

namespace {

// The library blender's epsilon: a pixel is covered when its summed weight exceeds it, and it is added to
// every divisor.
constexpr float kWeightEps = 1e-5f;

// Whether a value at full weight, alone, comes out of the library's truncations as the value less one (0
// staying 0), as the solo pixels are composed. Checked rather than assumed, since it rests on float rounding.
bool fullWeightGivesValueLessOne() {
    // For 200 the product stays 200, and 200 / 1.00001 is about 199.998, which truncates to 199. A
    // value of 0 stays 0.
    for (int value = 0; value < 256; ++value) {
        const short product = static_cast<short>(static_cast<short>(value) * 1.f);
        const short quotient = static_cast<short>(product / (1.f + kWeightEps));
        if (quotient != std::max(value - 1, 0)) return false;
    }
    return true;
}

// Lengthens the last span of `spans` by the pixel at x when it ends just before it, else opens one there.
void extend(std::vector<FeatherPlan::Span>& spans, int row, int x, size_t zone = 0, size_t weight = 0) {
    // Compares only x, so a list must belong to a single row and be fed from left to right. Pixels
    // 4, 5 and 6 become one span from 4 to 7, end excluded. The offsets matter only when a span
    // opens; later pixels of the span follow on from them.
    if (!spans.empty() && spans.back().end == x)
        ++spans.back().end;
    else
        spans.push_back({row, x, x + 1, zone, weight});
}

void appendSpans(std::vector<FeatherPlan::Span>& target, const std::vector<FeatherPlan::Span>& spans) {
    target.insert(target.end(), spans.begin(), spans.end());
}

}  // namespace

FeatherPlan::RowWeights::RowWeights(int row, const std::vector<Camera>& cameras,
                                    const std::vector<cv::Mat>& weights)
    : values(cameras.size(), nullptr), first(cameras.size(), 0), width(cameras.size(), 0) {
    for (size_t i = 0; i < cameras.size(); ++i) {
        const int y = row - cameras[i].placement.y;
        // A camera that does not reach this row keeps a null pointer and a width of 0. For a
        // camera placed at y 100, panorama row 130 is its row 30.
        if (y < 0 || y >= weights[i].rows) continue;
        // Points into the weight map itself, so the maps must outlive this object.
        values[i] = weights[i].ptr<float>(y);
        first[i] = cameras[i].placement.x;
        width[i] = weights[i].cols;
    }
}

// Leaves each camera's weight in pixel, which must have room for all of them. Both passes add in
// the same camera order, so they get the same float sum.
float FeatherPlan::RowWeights::sum(int x, std::vector<float>& pixel) const {
    float total = 0.f;
    for (size_t i = 0; i < values.size(); ++i) {
        pixel[i] = at(i, x);
        total += pixel[i];
    }
    return total;
}

FeatherPlan::FeatherPlan(cv::Rect panorama, const std::vector<cv::Mat>& blendMasks,
                         const std::vector<cv::Point>& corners, float sharpness)
    : panorama_(panorama), cameras_(blendMasks.size()) {
    CV_Assert(corners.size() >= blendMasks.size());
    const size_t count = blendMasks.size();
    for (size_t i = 0; i < count; ++i) {
        const cv::Rect placed(corners[i] - panorama.tl(), blendMasks[i].size());
        // The intersection equals the rectangle only if the mask lies wholly inside the panorama;
        // the later passes rely on that for their indexing.
        CV_Assert(blendMasks[i].type() == CV_8U && (placed & cv::Rect({}, panorama.size())) == placed);
        cameras_[i].placement = placed;
    }
    std::vector<cv::Mat> weights(count);
    cv::parallel_for_(cv::Range(0, static_cast<int>(count)), [&](const cv::Range& range) {
        // Weights rise from the mask's edge inwards and are capped at 1: with a sharpness of 0.1,
        // full weight is reached about 10 pixels in.
        for (int i = range.start; i < range.end; ++i)
            cv::detail::createWeightMap(blendMasks[i], sharpness, weights[i]);
    });

    // Rows are sorted side by side; then each row's values get their place, and are written side by side.
    coverage_.create(panorama.size(), CV_8U);
    std::vector<RowPlan> rows(static_cast<size_t>(panorama.height));
    cv::parallel_for_(cv::Range(0, panorama.height), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) rows[y] = planRow(y, weights);
    });
    // Running totals turn row offsets into panorama offsets. If the first row holds 30 zone
    // values, offset 6 in the second becomes 36.
    size_t zoneValues = 0;
    std::vector<size_t> weightValues(count, 0);
    for (RowPlan& row : rows) {
        for (Span& span : row.zone) span.zone += zoneValues;
        for (size_t i = 0; i < count; ++i) {
            for (std::vector<Span>* spans : {&row.opening[i], &row.adding[i]}) {
                for (Span& span : *spans) {
                    span.zone += zoneValues;
                    span.weight += weightValues[i];
                }
            }
            // Added only after this row's spans are shifted, as a row starts where the rows before
            // it end.
            weightValues[i] += row.weightValues[i];
        }
        zoneValues += row.zoneValues;
    }
    zoneValues_ = zoneValues;
    // Left uninitialised, since fillRow writes every value that the spans account for.
    divisors_.reset(new float[zoneValues]);
    for (size_t i = 0; i < count; ++i) cameras_[i].weights.reset(new float[weightValues[i]]);
    cv::parallel_for_(cv::Range(0, panorama.height), [&](const cv::Range& range) {
        for (int y = range.start; y < range.end; ++y) fillRow(rows[y], weights);
    });
    // Appending in row order keeps every list sorted from top to bottom and, within a row, from
    // left to right.
    for (const RowPlan& row : rows) {
        appendSpans(uncovered_, row.uncovered);
        appendSpans(zone_, row.zone);
        for (size_t i = 0; i < count; ++i) {
            appendSpans(cameras_[i].solo, row.solo[i]);
            appendSpans(cameras_[i].opening, row.opening[i]);
            appendSpans(cameras_[i].adding, row.adding[i]);
        }
    }
}

FeatherPlan::RowPlan FeatherPlan::planRow(int row, const std::vector<cv::Mat>& weights) {
    // Worked out once, by the first thread to get here. If the check fails, solo pixels go through
    // the zone like the others.
    static const bool soloShortcut = fullWeightGivesValueLessOne();
    const size_t count = cameras_.size();
    RowPlan plan;
    plan.solo.resize(count);
    plan.opening.resize(count);
    plan.adding.resize(count);
    plan.weightValues.assign(count, 0);
    const RowWeights rowWeights(row, cameras_, weights);
    std::vector<float> pixel(count);
    uchar* covered = coverage_.ptr<uchar>(row);
    for (int x = 0; x < panorama_.width; ++x) {
        const float sum = rowWeights.sum(x, pixel);
        covered[x] = sum > kWeightEps ? 255 : 0;
        int contributors = 0;
        size_t only = 0;
        for (size_t i = 0; i < count; ++i) {
            if (pixel[i] > 0) {
                ++contributors;
                only = i;
            }
        }
        // Coverage is decided by the sum, so a pixel with a tiny positive weight can still be
        // uncovered. Solo needs a weight of exactly 1; a lone camera at 0.7 goes to the zone.
        if (!covered[x]) {
            extend(plan.uncovered, row, x);
        } else if (soloShortcut && contributors == 1 && pixel[only] == 1.f) {
            extend(plan.solo[only], row, x);
        } else {
            extend(plan.zone, row, x, plan.zoneValues);
            // The first camera with weight opens the pixel and the later ones add to it. With
            // weights 0, 0.4 and 0.6, the second camera opens and the third adds.
            bool opened = false;
            for (size_t i = 0; i < count; ++i) {
                if (pixel[i] > 0) {
                    extend(opened ? plan.adding[i] : plan.opening[i], row, x, plan.zoneValues,
                           plan.weightValues[i]);
                    // Three values per pixel, one for each channel. Opening and adding spans share
                    // this counter, so a camera's weights lie in one array in pixel order.
                    plan.weightValues[i] += 3;
                    opened = true;
                }
            }
            plan.zoneValues += 3;
        }
    }
    return plan;
}

void FeatherPlan::fillRow(const RowPlan& row, const std::vector<cv::Mat>& weights) {
    // A row without a zone has no opening or adding spans either, so there is nothing to write.
    if (row.zone.empty()) return;
    const RowWeights rowWeights(row.zone.front().row, cameras_, weights);
    std::vector<float> pixel(cameras_.size());
    for (const Span& span : row.zone) {
        // The offsets must already be panorama-wide here, or the rows would overwrite each other.
        // Weights of 0.4 and 0.6 give a divisor of about 1.00001, repeated three times.
        float* divisor = divisors_.get() + span.zone;
        for (int x = span.begin; x < span.end; ++x, divisor += 3)
            std::fill(divisor, divisor + 3, rowWeights.sum(x, pixel) + kWeightEps);
    }
    for (size_t i = 0; i < cameras_.size(); ++i) {
        for (const std::vector<Span>* spans : {&row.opening[i], &row.adding[i]}) {
            for (const Span& span : *spans) {
                float* weight = cameras_[i].weights.get() + span.weight;
                for (int x = span.begin; x < span.end; ++x, weight += 3)
                    std::fill(weight, weight + 3, rowWeights.at(i, x));
            }
        }
    }
}
