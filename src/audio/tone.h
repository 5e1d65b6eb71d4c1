// The tone grid shared by the generator, the demo source and the analysis:
// every grid tone completes a whole number of cycles in one analysis window,
// so a single-bin filter over a window measures it without leakage.
#pragma once

#include <cstdint>

namespace qv::Tone {

inline constexpr std::int64_t base = 67;      // grid bin of channel 0
inline constexpr std::int64_t step = 9;       // bins between neighbouring channels
inline constexpr std::int64_t fixedBin = 84;  // bin of the single-tone signals

// Analysis window of a rate: round(sr / 12) half away from zero, at least 256.
std::int64_t windowSize(double sr) noexcept;
// Bin spacing in Hz: sr / windowSize(sr).
double grid(double sr) noexcept;
// 67 + 9 * (channel mod MAXCH); the remainder takes the channel's sign.
std::int64_t bin(std::int64_t channel) noexcept;
// Frequency of channel's tone at sr.
double hz(std::int64_t channel, double sr) noexcept;
// Frequency of the single-tone signals at sr.
double fixed(double sr) noexcept;

} // namespace qv::Tone
