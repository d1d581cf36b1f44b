/*
 * Turns a keypoint into a unit-length vector by sampling a grid turned to the keypoint's angle and
 * adding up Gaussian-weighted brightness differences per subregion. The weights are computed once
 * in the constructor and only read by describe(). The angle must be set before describe() is
 * called, because it turns the grid.
 */
#include "stitching/surf/Descriptor.h"

#include <cfloat>
#include <cmath>
#include <opencv2/imgproc.hpp>

#include "stitching/surf/Orientation.h"

namespace surf {
namespace {

constexpr int kRegions = 4;                             // subregions per side
constexpr int kSamplesPerRegion = 5;                    // samples per subregion side
constexpr int kSamples = kRegions * kSamplesPerRegion;  // 20 samples per side, one per s
constexpr double kGaussianSigma = 3.3;                  // in units of s
static_assert(kPatchSide == kSamples + 1, "one extra grid pixel for the differences");

// An all-zero vector stays zero, since DBL_EPSILON keeps the divisor above 0.
void normalise(float* values, int length) {
    double squares = 0;
    for (int k = 0; k < length; ++k) squares += double(values[k]) * values[k];
    const float scale = static_cast<float>(1.0 / (std::sqrt(squares) + DBL_EPSILON));
    for (int k = 0; k < length; ++k) values[k] *= scale;
}

}  // namespace

DescriptorExtractor::DescriptorExtractor(bool extended) : extended_(extended) {
    const cv::Mat gauss = cv::getGaussianKernel(kSamples, kGaussianSigma, CV_32F);
    weights_ = gauss * gauss.t();
}

int DescriptorExtractor::length() const { return kRegions * kRegions * (extended_ ? 8 : 4); }

void DescriptorExtractor::describe(const SamplingPyramid& image, const cv::KeyPoint& keypoint,
                                   float* out) const {
    float patch[kPatchSide][kPatchSide];
    image.sample(keypoint.pt, keypoint.angle * CV_PI / 180.0, keypointScale(keypoint.size), patch);
    const int valuesPerRegion = extended_ ? 8 : 4;
    std::fill(out, out + length(), 0.f);
    for (int r = 0; r < kSamples; ++r) {
        const float* upper = patch[r];
        const float* lower = patch[r + 1];
        const float* weight = weights_.ptr<float>(r);
        // Regions are stored row by row: in the basic form sample r = 7, c = 12 falls in region
        // row 1, column 2, so its values start at 1 * 16 + 2 * 4 = 24.
        float* regionRow = out + (r / kSamplesPerRegion) * kRegions * valuesPerRegion;
        for (int c = 0; c < kSamples; ++c) {
            // Differences are summed over a 2 x 2 block of cells and not halved; normalise()
            // cancels any constant factor.
            const float dx = weight[c] * (upper[c + 1] - upper[c] + lower[c + 1] - lower[c]);
            const float dy = weight[c] * (lower[c] - upper[c] + lower[c + 1] - upper[c + 1]);
            float* v = regionRow + (c / kSamplesPerRegion) * valuesPerRegion;
            if (!extended_) {
                v[0] += dx;
                v[1] += dy;
                v[2] += std::abs(dx);
                v[3] += std::abs(dy);
                continue;
            }
            // The dx sums are split by the sign of dy and the dy sums by the sign of dx; a zero
            // counts as positive.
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
