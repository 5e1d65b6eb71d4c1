// Silence and gaps: runs of silent samples on a channel, the quiet that
// follows a gap or a glitch, and the channel's activity from window to window.
#pragma once

#include <cstdint>

#include "quorvadel.h"

namespace qv {

class Silence {
public:
    struct Channel {
        std::int32_t zeroRun = 0;    // silent samples in a row
        std::int32_t zeroExact = 0;  // of those, exact zeros
        std::int32_t afterGap = 0;   // samples left in which no glitch may start
        float silentLevel = 1e-7f;   // below it a sample counts as silent
        bool gapInWin = false;
        bool prevActive = false;
        bool justDropped = false;    // active in the window before, not in this one
        std::int64_t lastActive = 0; // end of the last active window
    };

    // A fresh record; the channel counts as active at startPos.
    void reset(std::int64_t c, std::int64_t startPos) noexcept { ch[c] = Channel{.lastActive = startPos}; }
    // The window's gap verdict, and the flag cleared for the next window.
    bool takeGapped(std::int64_t c, std::int32_t zeroMin) noexcept;
    // The window's activity into the history; true while the channel was
    // active within the last `recentSpan` samples.
    bool noteActivity(std::int64_t c, bool active, std::int64_t end, std::int64_t recentSpan) noexcept;

    Channel ch[MAXCH];
};

} // namespace qv
