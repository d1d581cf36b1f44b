/*
 * Computes a keypoint's descriptor from a small patch sampled along the keypoint's angle.
 * Differences between neighbouring patch pixels give dx and dy, which are weighted by a
 * precomputed Gaussian and summed per subregion. The finished vector is then scaled to a common
 * length, so contrast does not affect comparisons.
 */
#include "stitching/surf/Descriptor.h"

#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "stitching/surf/Orientation.h"

namespace surf {
namespace {

constexpr int REGIONS = 4;                             // subregions per side
constexpr int SAMPLES_PER_REGION = 5;                  // samples per subregion side
constexpr int SAMPLES = REGIONS * SAMPLES_PER_REGION;  // 20 samples per side, one per s
constexpr double GAUSSIAN_SIGMA = 3.3;                 // in units of s
static_assert(PATCH_SIDE == SAMPLES + 1, "one extra grid pixel for the differences");

void normalise(float* values, int length) {
    double squares = 0;
    for (int k = 0; k < length; ++k) squares += double(values[k]) * values[k];
    // The epsilon keeps the division finite for a flat patch, whose all-zero vector stays zero.
    const float scale = static_cast<float>(1.0 / (std::sqrt(squares) + DBL_EPSILON));
    for (int k = 0; k < length; ++k) values[k] *= scale;
}

}  // namespace

DescriptorExtractor::DescriptorExtractor(bool extended) : extended_(extended) {
    const cv::Mat gauss = cv::getGaussianKernel(SAMPLES, GAUSSIAN_SIGMA, CV_32F);
    // A column times its transpose gives the 20 x 20 table, highest in the middle.
    weights_ = gauss * gauss.t();
}

int DescriptorExtractor::length() const { return REGIONS * REGIONS * (extended_ ? 8 : 4); }

void DescriptorExtractor::describe(const SamplingPyramid& image, const cv::KeyPoint& keypoint,
                                   float* out) const {
    float patch[PATCH_SIDE][PATCH_SIDE];
    image.sample(keypoint.pt, keypoint.angle * CV_PI / 180.0, keypointScale(keypoint.size), patch);
    const int valuesPerRegion = extended_ ? 8 : 4;
    std::fill(out, out + length(), 0.f);
    for (int r = 0; r < SAMPLES; ++r) {
        const float* upper = patch[r];
        const float* lower = patch[r + 1];
        const float* weight = weights_.ptr<float>(r);
        // For r = 7 and c = 13 in the basic form, the region is row 1, column 2, so its values
        // start at 1 * 16 + 2 * 4 = 24.
        float* regionRow = out + (r / SAMPLES_PER_REGION) * REGIONS * valuesPerRegion;
        for (int c = 0; c < SAMPLES; ++c) {
            const float dx = weight[c] * (upper[c + 1] - upper[c] + lower[c + 1] - lower[c]);
            const float dy = weight[c] * (lower[c] - upper[c] + lower[c + 1] - upper[c + 1]);
            float* v = regionRow + (c / SAMPLES_PER_REGION) * valuesPerRegion;
            if (!extended_) {
                v[0] += dx;
                v[1] += dy;
                v[2] += std::abs(dx);
                v[3] += std::abs(dy);
                continue;
            }
            // Slots 0 to 3 hold the dx sums split by the sign of dy, slots 4 to 7 the dy sums
            // split by the sign of dx; zero counts as positive.
            float* byDySign = dy >= 0 ? v : v + 2;
            byDySign[0] += dx;
            byDySign[1] += std::abs(dx);
            float* byDxSign = dx >= 0 ? v + 4 : v + 6;
            byDxSign[0] += dy;
            byDxSign[1] += std::abs(dy);
        }
    }
    normalise(out, length());
}

}  // namespace surf
