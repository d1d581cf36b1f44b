#pragma once

#include <cstdint>

namespace sample {

// Integer hashing that turns (seed, indices...) into independent, platform-independent random streams.
// Lattice noise uses it so that a node's value depends only on its position, never on which region of the
// scene is rendered first.
std::uint32_t mixBits(std::uint32_t value);
std::uint32_t mixKey(std::uint32_t seed, std::uint32_t a, std::uint32_t b = 0, std::uint32_t c = 0);
// A value in [-1, 1) drawn from a key.
float signedUnit(std::uint32_t key);

}  // namespace sample
