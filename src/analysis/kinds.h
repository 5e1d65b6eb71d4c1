// The Fault raw values that the analysis writes into its findings; the
// ring's flag bit n stands for the kind with raw value n.
#pragma once

#include <cstdint>

#include "findings/fault.h"

namespace qv::kind {

inline constexpr std::int32_t raw(Fault f) { return static_cast<std::int32_t>(f); }

inline constexpr std::int32_t dropout = raw(Fault::dropout);
inline constexpr std::int32_t gap = raw(Fault::gap);
inline constexpr std::int32_t dead = raw(Fault::dead);
inline constexpr std::int32_t glitch = raw(Fault::glitch);
inline constexpr std::int32_t clip = raw(Fault::clip);
inline constexpr std::int32_t bits = raw(Fault::bits);
inline constexpr std::int32_t noise = raw(Fault::noise);
inline constexpr std::int32_t level = raw(Fault::level);
inline constexpr std::int32_t routing = raw(Fault::routing);
inline constexpr std::int32_t drift = raw(Fault::drift);
inline constexpr std::int32_t dc = raw(Fault::dc);
inline constexpr std::int32_t overload = raw(Fault::overload);
inline constexpr std::int32_t latency = raw(Fault::latency);
inline constexpr std::int32_t polarity = raw(Fault::polarity);

} // namespace qv::kind
