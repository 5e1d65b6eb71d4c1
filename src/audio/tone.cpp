/*
 * Turns a sample rate into a whole-frame window, then that window into bin spacing and tone
 * frequencies.
 */
#include "audio/tone.h"

#include <algorithm>
#include <cmath>

#include "quorvadel.h"
#include "saturate.h"

namespace qv::Tone {

std::int64_t windowSize(double sr) noexcept {
    // 48000 gives 4000 frames, a 12 Hz grid; the floor also keeps grid() from dividing by zero.
    return std::max<std::int64_t>(256, saturateInt64(std::round(sr / 12.0)));
}

double grid(double sr) noexcept {
    return sr / static_cast<double>(windowSize(sr));
}

std::int64_t bin(std::int64_t channel) noexcept {
    return base + step * (channel % MAXCH);
}

double hz(std::int64_t channel, double sr) noexcept {
    return grid(sr) * static_cast<double>(bin(channel));
}

double fixed(double sr) noexcept {
    return grid(sr) * static_cast<double>(fixedBin);
}

} // namespace qv::Tone
