// Clipping: samples at or above the clip level, flat tops (two clipped
// samples in a row) and the held window peak.
#pragma once

#include <cstdint>

#include "quorvadel.h"

namespace qv {

class Clipping {
public:
    struct Channel {
        std::int32_t clipCount = 0;  // clipped samples in the window, up to 3
        std::int32_t flatTops = 0;
        float peakHold = 0;
    };

    void reset(std::int64_t c) noexcept { ch[c] = {}; }
    // The window's flat tops; both counts start again.
    std::int32_t takeFlats(std::int64_t c) noexcept;
    // The held peak decays by 5 % a window, or follows the window's peak
    // while a level change settles.
    void holdPeak(std::int64_t c, float winPeak, bool settling) noexcept;

    Channel ch[MAXCH];
};

} // namespace qv
