// Double-to-integer conversions of outside values: NaN becomes 0, values
// beyond the target's range become its limits, never undefined behaviour.
#pragma once

#include <cmath>
#include <cstdint>
#include <limits>
#include <type_traits>

namespace qv {

template <class I>
constexpr I saturateCast(double x) noexcept {
    static_assert(std::is_integral_v<I>);
    if (std::isnan(x)) return I{0};
    // Compare against the limits as doubles; the upper limit of a 64-bit
    // type is not exactly representable, so use a strict test on 2^63.
    constexpr double lo = static_cast<double>(std::numeric_limits<I>::min());
    constexpr double hiExclusive = static_cast<double>(std::numeric_limits<I>::max() / 2 + 1) * 2.0;
    if (x <= lo) return std::numeric_limits<I>::min();
    if (x >= hiExclusive) return std::numeric_limits<I>::max();
    return static_cast<I>(x);
}

inline std::int64_t saturateInt64(double x) noexcept { return saturateCast<std::int64_t>(x); }
inline int saturateInt(double x) noexcept { return saturateCast<int>(x); }

} // namespace qv
