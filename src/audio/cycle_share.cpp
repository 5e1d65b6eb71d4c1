/*
 * Estimates the time one audio cycle costs by adding the latest output callback's time to that of
 * the input callback following it. output() leaves its entry and duration for input(), which keeps
 * the last and the largest sum.
 */
#include "audio/cycle_share.h"

#include <algorithm>

namespace qv {

void CycleShare::reset(std::uint64_t periodTicks) noexcept {
    outEntry = 0;
    outTook = 0;
    maxSum = 0;
    lastSum = 0;
    settle = 0;
    period = periodTicks;
}

void CycleShare::output(std::uint64_t entry, std::uint64_t took) noexcept {
    outEntry = entry;
    outTook = took;
}

void CycleShare::input(std::uint64_t entry, std::uint64_t took) noexcept {
    const std::int64_t s = settle.load();
    // The first settleCalls inputs after a reset are only counted, keeping start-up times out of
    // the maximum.
    if (s < settleCalls) {
        settle = s + 1;
        return;
    }
    const std::uint64_t oe = outEntry.load();
    const std::uint64_t ot = outTook.load();
    const std::uint64_t per = period.load();
    std::uint64_t share = 0;
    if (oe != 0 && entry >= oe) {
        share = ot;
        // An output callback still running when this one began overlapped it:
        // same cycle, idle time 0.
        const std::uint64_t since = entry - oe;
        const std::uint64_t idle = since >= ot ? since - ot : 0;
        // A gap of half a period or more means another cycle. With a period of 1000 and an output
        // of 200, an input 300 after its entry idles 100 and adds 200; one 900 after idles 700 and
        // adds nothing.
        if (per != 0 && idle >= per / 2) share = 0;
    }
    const std::uint64_t sum = took + share;
    lastSum = sum;
    maxSum = std::max(maxSum.load(), sum);
}

} // namespace qv
