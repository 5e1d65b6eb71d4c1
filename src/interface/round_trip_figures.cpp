/*
 * Folds the per-channel readings of an analysis into extremes, counts and channel groups in one
 * ascending pass.
 */
#include "interface/round_trip_figures.h"

#include <algorithm>
#include <cmath>

#include "analysis/analysis.h"

namespace qv {

double RoundTripFigures::buffers() const {
    const double d = lo - hwLo;
    return std::fabs(d) < 0.05 ? 0 : d;
}

std::optional<RoundTripFigures> RoundTripFigures::measured(const Analysis& a) {
    RoundTripFigures f;
    f.lo = 1e9;
    f.hi = -1;
    f.hwLo = 1e9;
    f.hwHi = -1e9;
    f.sr = a.sr;
    for (std::int64_t c = 0; c < a.nch; ++c) {
        const Reading r = a.reading(c);
        // The negated test skips a NaN latency as well as a negative one.
        if (!(r.latency >= 0)) continue;
        f.lo = std::min(f.lo, r.latency);
        f.hi = std::max(f.hi, r.latency);
        f.channels += 1;
        f.hwLo = std::min(f.hwLo, r.latencyHal);
        f.hwHi = std::max(f.hwHi, r.latencyHal);
        if (r.polarity < 0) f.inverted += 1;
        // Compares with the group's first channel, so drift cannot chain: 100.0, 100.6, 101.2
        // makes two groups.
        if (!f.groups.empty() && f.groups.back().to == c - 1 && std::fabs(r.latency - f.groups.back().trip) < 1)
            f.groups.back().to = c;
        else
            f.groups.push_back({c, c, r.latency});
    }
    if (f.channels == 0) return std::nullopt;
    return f;
}

}  // namespace qv
