/*
 * Finds pulses in a channel's samples, times them against the output's anchors and publishes
 * medians of the results. takeAnchors() has to run before a block's feed(), which tracks a pulse
 * from threshold to decay and then calls measure(). A matched pulse enters the channel's history,
 * blocks detection for half a second and keeps its window out of noteNoise().
 */
#include "analysis/returning_pulse.h"

#include <algorithm>
#include <cmath>

#include "audio/generator.h"
#include "platform/host_time.h"
#include "saturate.h"
#include "whole_numbers.h"

namespace qv {

// Channel c's stretch starts at c * bufferLength or c * history. The buffers are allocated here
// once, so the noexcept calls that use them never allocate.
ReturningPulse::ReturningPulse()
    : buf_(new float[MAXCH * bufferLength]()),
      roundTrip_(new double[MAXCH * history]()),
      viaHost_(new double[MAXCH * history]()),
      viaCount_(new double[MAXCH * history]()),
      sign_(new std::int8_t[MAXCH * history]()),
      scratch_(new double[history]()),
      anchorBuf_(new PulseAnchor[static_cast<std::size_t>(PulseAnchors::capacity)]()) {}

// UINT64_MAX stands for "no lag seen yet", which measure() takes as zero.
void ReturningPulse::resetLag() noexcept {
    anchorCount_ = 0;
    lagCur_ = lagPrev_ = UINT64_MAX;
    lagBlocks_ = 0;
}

void ReturningPulse::takeAnchors(PulseAnchors* anchors, std::uint64_t hostTime, std::uint64_t entry) noexcept {
    // The smallest lag of a block's arrival behind its host time, over the
    // last 256 blocks.
    const std::uint64_t lag = entry >= hostTime ? entry - hostTime : 0;
    // Two minima are kept: the running one and that of the last full 256 blocks. measure() takes
    // the smaller, so an old minimum drops out after 511 blocks at the latest.
    lagCur_ = std::min(lagCur_, lag);
    if (++lagBlocks_ >= 256) {
        lagPrev_ = lagCur_;
        lagCur_ = UINT64_MAX;
        lagBlocks_ = 0;
    }
    // Without anchors the count is 0 and measure() matches nothing.
    anchorCount_ = anchors ? anchors->latest(anchorBuf_.get()) : 0;
}

void ReturningPulse::feed(std::int64_t c, const float* plane, std::int64_t pos, bool settled, std::int64_t offset,
                          std::int64_t end, const Clock& clock, ReadingSlot& reading) noexcept {
    Channel& u = ch[c];
    const std::int64_t L = Generator::pulseLength(clock.sr);
    // The cap of 400 samples keeps the start of a pulse inside the 1024-sample buffer when
    // measure() walks back over it.
    const std::int64_t span = std::min<std::int64_t>(4 * L, 400);
    float* pb = buf_.get() + c * bufferLength;
    for (std::int64_t i = offset; i < end; ++i) {
        const float x = plane[i];
        const std::int64_t p = pos + i;
        const float ax = std::fabs(x);
        // Stored before the hold is looked at, so the buffer has no holes when detection resumes.
        pb[floorMod(p, bufferLength)] = x;
        if (u.hold > 0) {
            --u.hold;
        } else if (settled) {
            if (u.state == 0) {
                if (ax > u.threshold) {
                    u.state = 1;
                    u.peak = ax;
                    u.start = u.peakAt = p;
                }
            } else {
                if (ax > u.peak) {
                    u.peak = ax;
                    u.peakAt = p;
                }
                // A still rising pulse is given up past the span too.
                if (ax < 0.25f * u.peak && u.peakAt < p) {
                    u.state = 0;
                    measure(c, p, clock, reading);
                } else if (p - u.start > span) {
                    u.hold = static_cast<std::int32_t>(L);
                    u.state = 0;
                }
            }
        }
    }
}

// Each early return leaves history, reading and hold untouched, so the next sample above the
// threshold may start a new pulse.
void ReturningPulse::measure(std::int64_t c, std::int64_t p, const Clock& clock, ReadingSlot& rd) noexcept {
    Channel& u = ch[c];
    const double sr = clock.sr;
    const std::int64_t L = Generator::pulseLength(sr);
    const float* buf = buf_.get() + c * bufferLength;
    auto mag = [&](std::int64_t at) { return static_cast<double>(std::fabs(buf[floorMod(at, bufferLength)])); };
    const double h = 0.5 * u.peak;
    const std::int64_t top = u.peakAt;

    // Ends on the last sample below half height before the peak. Interpolation places the
    // crossing: with h = 0.4, mag(a) = 0.2 and mag(a + 1) = 0.6 it lies at a + 0.5.
    std::int64_t a = top - 1;
    for (std::int64_t steps = 0; mag(a) >= h; --a) {
        if (++steps > L) return;
    }
    const double tRise = static_cast<double>(a) + (h - mag(a)) / std::fmax(1e-12, mag(a + 1) - mag(a));

    std::int64_t f = top;
    // f < p keeps the walk from reading past p, the newest sample in the buffer.
    for (std::int64_t steps = 0; f < p && mag(f + 1) >= h; ++f) {
        if (++steps > L) return;
    }
    const double tFall = static_cast<double>(f) + (mag(f) - h) / std::fmax(1e-12, mag(f) - mag(f + 1));

    const double width = tFall - tRise;
    const double Ld = static_cast<double>(L);
    // With L = 40, widths from 10 to 36 samples pass. The negated test also rejects NaN.
    if (!(width >= 0.25 * Ld && width <= 0.9 * Ld)) return;
    if (!(static_cast<double>(u.peak) > 10 * u.noiseRms)) return;

    const double hps = clock.hostPerSec;
    const double centre = 0.5 * (tRise + tFall);
    // Host time of the centre, relative to the block's host time, in ticks.
    const double tcRel = (centre - static_cast<double>(clock.blockStart)) / sr * hps;
    std::uint64_t g = std::min(lagCur_, lagPrev_);
    if (g == UINT64_MAX) g = 0;

    const PulseAnchor* match = nullptr;
    double rt = 0, hw = 0;
    // The first anchor that gives a delay from 0 to under 0.95 s wins, so the order of the anchors
    // matters.
    for (std::int64_t i = 0; i < anchorCount_; ++i) {
        const PulseAnchor& an = anchorBuf_[i];
        if (an.hal == 0) continue;
        const double hwi = (tcRel + static_cast<double>(platform::hostDiff(clock.blockHost, an.hal))) / hps * sr;
        const double sw = (static_cast<double>(g) + static_cast<double>(an.lead)) / hps * sr;
        const double rti = hwi + sw;
        if (rti >= 0 && rti < 0.95 * sr) {
            match = &an;
            rt = rti;
            hw = hwi;
            break;
        }
    }
    if (!match) return;

    const std::int64_t kN = u.count;
    // The ninth pulse (kN = 8) overwrites slot 0.
    const std::int64_t slot = c * history + floorMod(kN, history);
    roundTrip_[slot] = rt;
    viaHost_[slot] = hw;
    viaCount_[slot] = centre - static_cast<double>(match->sample);
    sign_[slot] = buf[floorMod(top, bufferLength)] < 0 ? -1 : 1;
    const std::int64_t N = kN + 1;
    u.count = N;
    u.at = saturateInt64(std::round(centre));
    u.lastAmp = u.peak;
    u.inWin = true;

    double* s = scratch_.get();
    const double rt8 = medianOfLast(roundTrip_.get(), c, N, 8, s);
    const double hal3 = medianOfLast(viaHost_.get(), c, N, 3, s);
    const double cnt3 = medianOfLast(viaCount_.get(), c, N, 3, s);
    const double m = clock.sameDevice ? cnt3 : hal3;
    double ref = rd.latencyRef.load();
    // The reference is fixed at the fourth pulse and then kept; until then latencyDelta stays 0.
    if (N > 3 && ref < 0) ref = m;
    std::int32_t polarity = 0;
    if (N >= 2) {
        const std::int64_t cnt = std::min<std::int64_t>(N, history);
        std::int64_t neg = 0;
        for (std::int64_t i = 0; i < cnt; ++i) neg += sign_[c * history + floorMod(N - 1 - i, history)] < 0;
        // A tie counts as positive: 4 negative of 8 give 1, 5 give -1. A single pulse leaves 0.
        polarity = 2 * neg > cnt ? -1 : 1;
    }
    rd.seq.beginWrite();
    rd.latency.store(rt8);
    rd.latencyHal.store(hal3);
    rd.latencyCount.store(cnt3);
    rd.latencyRef.store(ref);
    rd.latencyDelta.store(ref >= 0 ? m - ref : 0.0);
    rd.pulses.store(static_cast<std::int32_t>(std::min<std::int64_t>(N, INT32_MAX)));
    rd.polarity.store(polarity);
    rd.seq.endWrite();
    u.hold = saturateCast<std::int32_t>(sr * 0.5);
}

void ReturningPulse::noteNoise(std::int64_t c, double rms) noexcept {
    Channel& u = ch[c];
    // A running mean with a tenth of weight on the new window: 0.001 followed by 0.002 gives
    // 0.0011. Zero means no value yet, so the first one is taken whole.
    if (!u.inWin) u.noiseRms = u.noiseRms == 0 ? rms : 0.9 * u.noiseRms + 0.1 * rms;
    u.inWin = false;
}

// Needs a matched pulse: with count 0 the index wraps to slot 7.
double ReturningPulse::lastRoundTrip(std::int64_t c) const noexcept {
    return roundTrip_[history * c + floorMod(ch[c].count - 1, history)];
}

// Insertion sort into s, which needs room for min(n, count) values; n must not exceed history, or
// entries would repeat. An empty history gives -1, the readings' mark for "no latency". 4, 1, 3, 2
// give 2.5.
double ReturningPulse::medianOfLast(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n,
                                    double* s) noexcept {
    n = std::min(n, count);
    if (n <= 0) return -1;
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = hist[history * ch + floorMod(count - 1 - i, history)];
        std::int64_t j = i;
        while (j > 0 && s[j - 1] > v) {
            s[j] = s[j - 1];
            --j;
        }
        s[j] = v;
    }
    return (n % 2 == 1) ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]);
}

} // namespace qv
