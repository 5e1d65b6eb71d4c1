// Whole-number helpers shared by the signal code: floor division and
// remainders for positions that a rewind may take below zero, whole frame
// counts for periods, and 2π.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

#include "saturate.h"

namespace qv {

inline constexpr double twoPi = 2.0 * std::numbers::pi;

// Quotient rounded towards minus infinity.
inline constexpr std::int64_t floorDiv(std::int64_t a, std::int64_t m) noexcept {
    const std::int64_t q = a / m;
    return (a % m != 0 && (a < 0) != (m < 0)) ? q - 1 : q;
}

// Remainder in 0...m-1 whatever the sign of a.
inline constexpr std::int64_t floorMod(std::int64_t a, std::int64_t m) noexcept {
    const std::int64_t r = a % m;
    return r < 0 ? r + m : r;
}

// A whole number of frames of at least 1, so that every period stays a
// divisor, also at a rate below 1 Hz.
inline std::int64_t wholeFrames(double frames) noexcept {
    return std::max<std::int64_t>(1, saturateInt64(std::trunc(frames)));
}

} // namespace qv
