// The bit-depth probe: how far every fourth sample lies from the 16-, 20-
// and 24-bit grids, and how many distinct values were seen, per window; the
// device-wide majority of the channels' verdicts.
#pragma once

#include <cstdint>

#include "analysis/reading.h"
#include "quorvadel.h"

namespace qv {

class BitDepth {
public:
    struct Channel {
        std::uint64_t spread = 0;  // one bit per hash bucket of the values seen
        float dev16 = 0;
        float dev20 = 0;
        float dev24 = 0;
    };

    void reset(std::int64_t c) noexcept { ch[c] = {}; }
    // Samples offset..end-1 of channel c's plane.
    void feed(std::int64_t c, const float* plane, std::int64_t offset, std::int64_t end) noexcept;
    // The window's depth (16, 20, 24; 0 for none of them, -1 for too few
    // distinct values); the probe starts again.
    std::int32_t close(std::int64_t c) noexcept;
    // The depth most active channels show, ties to the coarser grid; -1 for none.
    static std::int32_t majority(const ReadingSlot* readings, std::int64_t count) noexcept;

    Channel ch[MAXCH];
};

} // namespace qv
