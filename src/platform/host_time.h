// The host clock: CLOCK_MONOTONIC in nanoseconds, timebase 1/1.
#pragma once

#include <cstdint>

namespace qv::platform {

std::uint64_t hostTime() noexcept;
// Ticks of hostTime() per second.
inline constexpr double hostTicksPerSecond() noexcept { return 1e9; }
// Signed difference a - b in ticks, without going through a wrapped unsigned value.
inline std::int64_t hostDiff(std::uint64_t a, std::uint64_t b) noexcept {
    constexpr std::uint64_t big = static_cast<std::uint64_t>(INT64_MAX);
    if (a >= b) return a - b > big ? INT64_MAX : static_cast<std::int64_t>(a - b);
    return b - a > big ? -INT64_MAX : -static_cast<std::int64_t>(b - a);
}

} // namespace qv::platform
