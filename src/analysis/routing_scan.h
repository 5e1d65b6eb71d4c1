// The routing scan: one channel per window runs a bank of tone filters, one
// for every source's grid tone, and the strongest names the source that
// reaches it.
#pragma once

#include <cstdint>

#include "quorvadel.h"

namespace qv {

class RoutingScan {
public:
    // The filter coefficient of every source's tone at rate sr.
    void tune(double sr) noexcept;
    // Every filter starts again (the bank is indexed by source, not channel).
    void clear() noexcept;
    // Samples offset..end-1 of the scanned channel through the first `sources` filters.
    void feed(const float* plane, std::int64_t sources, std::int64_t offset, std::int64_t end) noexcept;
    // The source whose tone is strongest over a window of `window` samples,
    // or -1 when none reaches -70 dBFS.
    std::int64_t strongest(std::int64_t sources, double sr, std::int64_t window) const noexcept;

    std::int64_t scanned = 0;  // the channel being scanned this window
    double s1[MAXCH] = {};
    double s2[MAXCH] = {};
    double coef[MAXCH] = {};
};

} // namespace qv
