/*
 * Folds a closing window into a channel's gap flag and activity history.
 */
#include "analysis/silence.h"

namespace qv {

bool Silence::takeGapped(std::int64_t c, std::int32_t zeroMin) noexcept {
    Channel& s = ch[c];
    // A run still open at the close counts too, though no flag was set.
    const bool gapped = s.gapInWin || s.zeroRun >= zeroMin;
    s.gapInWin = false;
    return gapped;
}

bool Silence::noteActivity(std::int64_t c, bool active, std::int64_t end, std::int64_t recentSpan) noexcept {
    Channel& s = ch[c];
    s.justDropped = s.prevActive && !active;
    s.prevActive = active;
    if (active) s.lastActive = end;
    return end - s.lastActive < recentSpan;
}

} // namespace qv
