// Glitches and jumps: a sample whose step exceeds the slope limit, or, on a
// sine of known frequency, whose residual after the two-sample predictor
// jumps; the noise of that residual learnt window by window sets the jump
// limits. Also replayed blocks, and the per-window cap on reported events.
#pragma once

#include <cstdint>

#include "analysis/finding_queue.h"
#include "analysis/limits.h"
#include "quorvadel.h"

namespace qv {

class Glitches {
public:
    struct Channel {
        // The last two samples, and how many of them are real (after a hole).
        float prev = 0;
        float prev2 = 0;
        std::int8_t primed = 0;
        float slewRef = 0.01f;  // typical largest step of a window
        float slewLimit = 1;
        // The event under way.
        std::int32_t glitchWait = 0;  // samples left to look at it
        std::int64_t glitchAt = 0;
        std::int32_t glitchOff = 0;  // its offset in the block
        std::int32_t glitchHow = 0;
        bool glitchCapped = false;   // over the window's report cap
        float glitchVal = 0;
        float glitchPair = 0;
        std::int32_t glitchFull = 0;  // clipped samples around it
        // The jump detector: residual r = x - 2cos ω x1 + x2 and the
        // pair energy of two residuals, with their learnt limits.
        bool jumpArmed = false;
        float jumpLimit = 1;
        float pairLimit2 = 1;
        float prevResid = 0;
        double residSum = 0;
        std::int32_t residN = 0;
        double pairSum = 0;
        double residRms = 0;
        double pairRms = 0;
        // Residuals after an event in this window.
        double postSum = 0;
        double postPair = 0;
        std::int32_t postN = 0;
        bool jumpInWin = false;
        std::int32_t reportsInWin = 0;
        std::int32_t moreInWin = 0;
        // Replayed blocks: the energy of this block and of the one before.
        double blockEnergy = 0;
        double blockSum = -1;
    };

    // The residual noise of the window closed, and whether it was too
    // noisy to learn only from calm windows.
    struct Residuals {
        double W0;  // residual rms
        double W1;  // pair rms
        bool noisy;
    };

    void reset(std::int64_t c) noexcept { ch[c] = {}; }

    // Window close, in this order.
    Residuals takeResiduals(std::int64_t c, bool learnJump) noexcept;
    // Events over the cap, as one finding counting them.
    void reportCounted(std::int64_t c, bool noisy, std::int64_t end, FindingQueue& queue) noexcept;
    // Learns the residual noise from a clean window and sets the limits.
    void learnLimits(std::int64_t c, const Residuals& r, bool clean, double A, const Limits& limits) noexcept;
    void updateSlopeReference(std::int64_t c, float winSlew, std::int64_t windows) noexcept;

    // After every block: a block of the same energy as the one before it is
    // a replayed buffer.
    void checkRepeats(std::int64_t n, std::int64_t frameCount, std::int64_t p0, bool settled,
                      FindingQueue& queue) noexcept;

    Channel ch[MAXCH];
    bool anyJumpInWin = false;
};

} // namespace qv
