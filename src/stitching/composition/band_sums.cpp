#include "stitching/composition/band_sums.h"

#include <algorithm>

#include "stitching/composition/wide_vectors.h"

namespace {

constexpr int kShortMin = -32768, kShortMax = 32767;

// Adding and then taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to the nearest integer, ties
// to even, in a loop the compiler vectorises (a call of lrint it does not).
WIDE_VECTORS void addProducts(short* __restrict sums, const short* __restrict band,
                              const short* __restrict shares, int count, float scale) {
    constexpr float kRounding = 12582912.f;
    for (int k = 0; k < count; ++k) {
        const float product = static_cast<float>(band[k]) * static_cast<float>(shares[k]) * scale;
        const int weighted =
            std::min(std::max(static_cast<int>((product + kRounding) - kRounding), kShortMin), kShortMax);
        sums[k] = static_cast<short>(std::min(std::max(sums[k] + weighted, kShortMin), kShortMax));
    }
}

}  // namespace

void addSharedBand(short* sums, const short* band, const short* shares, int count, float shareOne) {
    addProducts(sums, band, shares, count, 1.f / shareOne);
}
