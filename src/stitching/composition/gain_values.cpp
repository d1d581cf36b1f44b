#include "stitching/composition/gain_values.h"

#include <algorithm>

#include "stitching/composition/wide_vectors.h"

namespace {

// Adding and then taking away 1.5 * 2^23 rounds a float of magnitude below 2^22 to the nearest integer,
// ties to even, in a loop the compiler vectorises (a call of lrint it does not).
WIDE_VECTORS void multiplyRounded(uchar* __restrict values, const float* __restrict gains, int count) {
    constexpr float kRounding = 12582912.f;
    for (int k = 0; k < count; ++k) {
        const int rounded = static_cast<int>((values[k] * gains[k] + kRounding) - kRounding);
        values[k] = static_cast<uchar>(std::min(std::max(rounded, 0), 255));
    }
}

}  // namespace

void multiplyByGains(uchar* values, const float* gains, int count) { multiplyRounded(values, gains, count); }
