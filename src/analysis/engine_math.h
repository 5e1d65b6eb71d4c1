// Small numeric helpers of the analysis engine.
#pragma once

#include <cmath>
#include <cstdint>

#include "whole_numbers.h"

// The sample loops are built twice, for AVX2 and for any x86-64, and the
// loader picks the one the processor runs. AVX2 brings no fused
// multiply-add, so both builds give the same bits. Not under the thread
// sanitizer: the loader runs the picking code before its runtime is up.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define QV_SAMPLE_LOOP __attribute__((target_clones("avx2", "default")))
#else
#define QV_SAMPLE_LOOP
#endif

namespace qv {

// std::fmax semantics: a NaN operand yields the other one.
inline float fmaxF(float a, float b) noexcept { return (std::isnan(a) || b > a) ? b : a; }
inline float fminF(float a, float b) noexcept { return (std::isnan(a) || b < a) ? b : a; }

// 20·log10 x, or -240 for x <= 1e-12.
inline double dB(double x) noexcept { return x > 1e-12 ? 20.0 * std::log10(x) : -240.0; }

} // namespace qv
