/*
 * Hands over and restarts the per-window clip counts, and keeps a decaying peak.
 */
#include "analysis/clipping.h"

#include "analysis/engine_math.h"

namespace qv {

std::int32_t Clipping::takeFlats(std::int64_t c) noexcept {
    Channel& k = ch[c];
    const std::int32_t flats = k.flatTops;
    k.flatTops = 0;
    k.clipCount = 0;
    return flats;
}

void Clipping::holdPeak(std::int64_t c, float winPeak, bool settling) noexcept {
    float& h = ch[c].peakHold;
    // A held 1.0 followed by silent windows gives 0.95, then 0.9025.
    h = settling ? winPeak : fmaxF(winPeak, 0.95f * h);
}

} // namespace qv
