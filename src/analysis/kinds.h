// The Fault raw values that the analysis writes into its findings; the
// ring's flag bit n stands for the kind with raw value n.
#pragma once

#include <cstdint>

namespace qv::kind {

inline constexpr std::int32_t dropout = 0;
inline constexpr std::int32_t gap = 1;
inline constexpr std::int32_t dead = 2;
inline constexpr std::int32_t glitch = 3;
inline constexpr std::int32_t clip = 4;
inline constexpr std::int32_t bits = 5;
inline constexpr std::int32_t noise = 6;
inline constexpr std::int32_t level = 7;
inline constexpr std::int32_t routing = 8;
inline constexpr std::int32_t drift = 9;
inline constexpr std::int32_t dc = 10;
inline constexpr std::int32_t overload = 11;
inline constexpr std::int32_t latency = 13;
inline constexpr std::int32_t polarity = 14;

} // namespace qv::kind
