// The tone window: per channel the window's sums and the tone filter tuned
// to the channel's frequency, and what a window close makes of them: tone
// amplitude and phase, SNR, DC, the smoothed level, and the phase that
// tracks clock drift and catches slips.
#pragma once

#include <cstdint>

#include "analysis/finding_queue.h"
#include "quorvadel.h"

namespace qv {

class ToneWindow {
public:
    struct Channel {
        // Tuning, set at set-up and by a retune.
        double omega = 0;
        double coef = 0;    // 2 cos ω
        float invSin2 = 1;  // 1 / sin² ω, for the jump detector's pair energy
        // The window's sums and filter state.
        double gz1 = 0;
        double gz2 = 0;
        double winPow = 0;
        double winSum = 0;
        float winPeak = 0;
        float winSlew = 0;
        // The ring's envelope bucket being filled.
        float bkLo = 0;
        float bkHi = 0;
        double bkSum = 0;
        // Across windows.
        double dcFirst = 0;
        double dcSmooth = 0;
        double levelSmooth = -999;
        double prevPhase = 0;
        bool phaseValid = false;
        double ppmSmooth = 0;
        double ppmHist[3] = {};
        std::int32_t ppmHistN = 0;
        double devRms = 0;  // phase deviation of calm windows
        std::int32_t devN = 0;
        std::int8_t slipStage = 0;
        double slipAcc = 0;
        std::int64_t slipAt = 0;
    };

    // The window's tone, from the filter and the sums.
    struct Measure {
        double A;      // amplitude
        double phase;
        double ms;     // mean square
        double mean;
        double S;      // tone to rest, dB
    };

    void reset(std::int64_t c) noexcept { ch[c] = {}; }

    // Samples offset..end-1 of the channels chs[0..count-1] (planes given
    // per channel): the tone filter eight channels at a time and the
    // envelope and window sums four at a time, so that the recursions of
    // different channels overlap in vector lanes. prev[c]: channel c's
    // sample before offset.
    void feed(const float* const* planes, const std::int64_t* chs, std::int64_t count, const float* prev,
              std::int64_t offset, std::int64_t end) noexcept;

    // The filter on frequency f at rate sr.
    void tune(std::int64_t c, double f, double sr) noexcept;
    // A retune forgets what the old frequency's phase and level told.
    void forgetTracking(std::int64_t c) noexcept;

    // Window close, in this order.
    Measure measure(std::int64_t c, double N) noexcept;  // the filter starts again
    void trackDc(std::int64_t c, double mean, std::int64_t windows) noexcept;
    double smoothLevel(std::int64_t c, double raw) noexcept;
    // The drift in ppm the window's phase step gives, with slips found on
    // the way; `ppm` when the window gives none. `slipFrom`: the window's start.
    double trackPhase(std::int64_t c, bool tracking, bool calm, double phase, double ppm, double f, double T,
                      std::int64_t slipFrom, FindingQueue& queue) noexcept;
    void clearSums(std::int64_t c) noexcept;

    Channel ch[MAXCH];

private:
    void filter(const float* const* planes, const std::int64_t* chs, std::int64_t count, std::int64_t offset,
                std::int64_t end) noexcept;
    template <bool withFilter>
    void sums(const float* const* planes, const std::int64_t* chs, std::int64_t count, const float* prev,
              std::int64_t offset, std::int64_t end) noexcept;
};

} // namespace qv
