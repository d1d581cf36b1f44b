/*
 * Hashes a seed and up to three indices into a repeatable 32-bit key and maps keys to floats.
 */
#include "seed_mixing.h"

namespace sample {

std::uint32_t mixBits(std::uint32_t value) {
    value ^= value >> 16;
    value *= 0x7feb352dU;
    value ^= value >> 15;
    value *= 0x846ca68bU;
    value ^= value >> 16;
    return value;
}

std::uint32_t mixKey(std::uint32_t seed, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    std::uint32_t key = mixBits(seed ^ 0x9e3779b9U);
    key = mixBits(key ^ (a * 0x85ebca6bU));
    key = mixBits(key ^ (b * 0xc2b2ae35U));
    return mixBits(key ^ (c * 0x27d4eb2fU));
}

// Keeps the top 24 bits, which a float holds exactly, so even the largest key stays below 1;
// 0x80000000 gives 0.
float signedUnit(std::uint32_t key) { return static_cast<float>(key >> 8) * (2.0f / 16777216.0f) - 1.0f; }

}  // namespace sample
