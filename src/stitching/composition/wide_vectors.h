#pragma once
// Marks a plain loop kernel to be compiled twice on x86-64: for the baseline and for AVX2, the form chosen
// when the program starts on a processor that has it. Both forms do the same operations lane by lane (AVX2
// brings no fused multiply-add, so no rounding changes), so they give the same values, twice as wide.
#if defined(__GNUC__) && defined(__x86_64__)
#define WIDE_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define WIDE_VECTORS
#endif
