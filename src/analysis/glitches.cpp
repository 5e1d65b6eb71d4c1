/*
 * Turns the sums gathered sample by sample over a window into new detection limits, and compares
 * block energies to spot replays. At window close the residual sums become rms values, events over
 * the cap are reported as a count, and the learnt noise sets the jump limits. The order matters:
 * the noise test reads event counters and limits that the later steps overwrite.
 */
#include "analysis/glitches.h"

#include <algorithm>
#include <cmath>

#include "analysis/engine_math.h"
#include "analysis/kinds.h"

namespace qv {

Glitches::Residuals Glitches::takeResiduals(std::int64_t c, bool learnJump) noexcept {
    Channel& g = ch[c];
    Residuals r{0, 0, false};
    if (g.residN > 0) {
        r.W0 = std::sqrt(g.residSum / g.residN);
        r.W1 = std::sqrt(g.pairSum / g.residN);
    }
    const double nq = static_cast<double>(std::max<std::int32_t>(1, g.postN));
    const double Q0 = std::sqrt(g.postSum / nq);
    const double Q1 = std::sqrt(g.postPair / nq);
    const std::int32_t pn = g.postN;  // tested before it is reset
    g.postSum = g.postPair = 0;
    g.postN = 0;
    // The verdict needs more than 32 residuals from after an event, and is measured against the
    // limits still in force.
    r.noisy = learnJump && pn > 32 &&
        (Q0 > 0.5 * g.jumpLimit || Q1 > 0.5 * std::sqrt(static_cast<double>(g.pairLimit2)) ||
         g.reportsInWin + g.moreInWin >= 6);
    if (r.noisy) {
        r.W0 = std::fmax(r.W0, Q0);
        r.W1 = std::fmax(r.W1, Q1);
    }
    g.residSum = 0;
    g.residN = 0;
    g.pairSum = 0;
    return r;
}

void Glitches::reportCounted(std::int64_t c, bool noisy, std::int64_t end, FindingQueue& queue) noexcept {
    Channel& g = ch[c];
    if (!noisy && g.moreInWin > 0) {
        RawFinding f;
        f.kind = kind::glitch;
        f.channel = static_cast<std::int32_t>(c);
        f.sample = end;
        f.value = g.moreInWin;
        f.how = 3;
        queue.push(f);
    }
    g.reportsInWin = g.moreInWin = 0;
}

void Glitches::learnLimits(std::int64_t c, const Residuals& r, bool clean, double A, const Limits& limits) noexcept {
    Channel& g = ch[c];
    bool armedNow = false;
    if (clean || r.noisy) {
        // Noise rises at once but falls by a fifth of the difference: from 1.0, a window at 0.5
        // gives 0.9.
        g.residRms = g.residRms == 0 ? r.W0 : std::fmax(r.W0, 0.8 * g.residRms + 0.2 * r.W0);
        g.pairRms = g.pairRms == 0 ? r.W1 : std::fmax(r.W1, 0.8 * g.pairRms + 0.2 * r.W1);
        // A noisy window that is not clean still updates the noise, yet leaves the jump test
        // disarmed.
        armedNow = clean && g.residRms > 0;
    }
    g.jumpArmed = armedNow;
    g.jumpLimit = static_cast<float>(std::fmax(A * limits.jumpFloor, g.residRms * limits.jumpNoise));
    // Squared because the sample loop compares pair energies without taking a root.
    const double pl = std::fmax(A * limits.jumpFloor, g.pairRms * limits.jumpNoise);
    g.pairLimit2 = static_cast<float>(pl * pl);
}

void Glitches::updateSlopeReference(std::int64_t c, float winSlew, std::int64_t windows) noexcept {
    float& s = ch[c].slewRef;
    if (windows > 3) {
        // Moves 3 % of the way: 0.10 with a window at 0.20 gives 0.103.
        s = static_cast<float>(0.97 * s + 0.03 * winSlew);
    } else if (windows >= 2) {
        s = fmaxF(winSlew, s);
    } else {
        s = winSlew;
    }
}

void Glitches::checkRepeats(std::int64_t n, std::int64_t frameCount, std::int64_t p0, bool settled,
                            FindingQueue& queue) noexcept {
    for (std::int64_t c = 0; c < n; ++c) {
        Channel& g = ch[c];
        const double E = g.blockEnergy;
        if (frameCount >= 17 && E > 1e-9) {
            // A replayed buffer; the first half second may hold a device's stale buffer.
            if (E == g.blockSum && settled) {
                RawFinding f;
                f.kind = kind::glitch;
                f.channel = static_cast<std::int32_t>(c);
                f.sample = p0;
                f.value = 0;
                f.extra = -1;
                queue.push(f);
            }
            g.blockSum = E;
        } else {
            // No energy equals -1, so after a quiet or short block the next one cannot count as a
            // replay.
            g.blockSum = -1;
        }
    }
}

} // namespace qv
