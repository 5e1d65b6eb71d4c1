// Per-window measurement, the routing scan, references and window findings.
#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "analysis/analysis.h"
#include "analysis/engine_math.h"
#include "analysis/kinds.h"
#include "audio/tone.h"
#include "saturate.h"

namespace qv {

// The highest tone-to-rest ratio a drifting tone can show, in dB, capped at 120. x is the
// frequency error in grid steps; sinc² of it is the share of power the filter still sees, and the
// remainder counts as noise. At x = 0.1 the remainder is 0.0325, so the ceiling is about 14.9 dB.
// The negated comparison also sends a NaN to 120 and avoids dividing zero by zero.
double Analysis::leakageCeiling(double ppm, double f) const noexcept {
    const double x = std::fabs(ppm) * 1e-6 * f / Tone::grid(sr);
    if (!(x >= 1e-6)) return 120;
    const double u = std::numbers::pi * x;
    const double sinc = std::sin(u) / u;
    const double q = 1 - sinc * sinc;
    return q >= 1e-12 ? -10 * std::log10(q) : 120;
}

// What every channel's window close shares.
struct Analysis::WindowConsts {
    std::int64_t w;     // windows closed, this one included
    bool jumpAnywhere;  // an event under way on any channel
    bool unsettled;     // ... or a level change settling
    double N;
    bool toneModes;
    bool learnJump;
    std::int32_t zeroMin;
    double T;
    std::int64_t recentSpan;
    double actThr;
    bool settling;      // a level change settles until after this window
};

// What disturbed a channel's window: its measurements then keep the last values.
struct Analysis::Disturbance {
    bool gapped;
    bool glitchy;
    bool disturbed;
    std::int32_t flats;
};

Analysis::WindowConsts Analysis::windowConsts(std::int64_t end) const noexcept {
    WindowConsts wc;
    wc.w = windows.load();
    wc.jumpAnywhere = glitches.anyJumpInWin;
    wc.settling = end < levelQuietUntil;
    wc.unsettled = wc.jumpAnywhere || wc.settling;
    wc.N = static_cast<double>(window);
    wc.toneModes = toneMode || fixedFrequency > 0;
    wc.learnJump = loopback && smoothSlope && wc.toneModes;
    // At least 2, so a single silent sample never makes a gap.
    wc.zeroMin = static_cast<std::int32_t>(std::max<std::int64_t>(2, limits.zeroSamples));
    wc.T = wc.N / sr;
    wc.recentSpan = saturateInt64(3 * sr);
    wc.actThr = activeThreshold.load();
    return wc;
}

// The order matters. The count goes up first so that window 1 divides by 1, and the shared
// constants copy the jump flag before it is cleared. Every channel's reading must be stored before
// the steps that compare channels. A reference set by referenceStep enters the readings only at
// the next close, so windowFindings still judges by the earlier one.
void Analysis::closeWindow(std::int64_t count, std::int64_t end) noexcept {
    windows.store(windows.load() + 1);
    const WindowConsts wc = windowConsts(end);
    glitches.anyJumpInWin = false;
    for (std::int64_t k = 0; k < count; ++k) closeChannel(k, wc, end);
    publishMasks(count, wc.learnJump);
    routingStep(count);
    setLimits();
    majorityStep(count);
    referenceStep(count);
    windowFindings(count, end);
}

void Analysis::closeChannel(std::int64_t k, const WindowConsts& wc, std::int64_t end) noexcept {
    ReadingSlot& rd = readings[k];
    // A live reference, not a copy: trackDc changes dcSmooth through the same record before it is
    // stored in the reading, and the peak and slew stay readable until clearSums.
    const ToneWindow::Channel& t = tone.ch[k];
    const ToneWindow::Measure tm = tone.measure(k, wc.N);
    tone.trackDc(k, tm.mean, wc.w);
    const Disturbance d = takeDisturbances(k, wc);
    const Glitches::Residuals res = glitches.takeResiduals(k, wc.learnJump);
    glitches.reportCounted(k, res.noisy, end, queue);

    // A disturbed window repeats the last ratio, as its own would mostly measure the disturbance.
    const double snr = d.disturbed ? rd.snr.load() : (wc.toneModes ? tm.S : 0.0);
    const double rms = std::sqrt(tm.ms);
    const bool clipped = t.winPeak >= limits.clipThreshold;
    const bool active = dB(rms) > wc.actThr;

    learnJumpLimits(k, wc, d, res, tm, active);
    clipping.holdPeak(k, t.winPeak, wc.settling);
    if (latencyCheck) pulse.noteNoise(k, rms);
    const double level = measureLevel(k, wc, tm, rms, active, d.disturbed);
    const std::int32_t bits = bitDepth.close(k);
    const bool calm = !d.disturbed && !wc.jumpAnywhere;
    // A tone below 1e-4 (-80 dB) is too weak for its phase to be trusted, and windows that end
    // before the set-up has settled are left out.
    const bool tracking = wc.toneModes && tm.A > 1e-4 && settleEnd < end && calm;
    const double ppm =
        tone.trackPhase(k, tracking, calm, tm.phase, rd.ppm.load(), toneHz(k), wc.T, end - window, queue);
    const bool recent = silence.noteActivity(k, active, end, wc.recentSpan);

    // The reading, as one version.
    rd.seq.beginWrite();
    rd.peak.store(t.winPeak);
    rd.rms.store(rms);
    rd.tone.store(tm.A);
    rd.snr.store(snr);
    rd.dc.store(t.dcSmooth);
    rd.bits.store(bits);
    rd.ppm.store(ppm);
    rd.active.store(active);
    rd.recent.store(recent);
    rd.clipping.store(clipped);
    rd.held.store(clipping.ch[k].peakHold);
    rd.level.store(level);
    rd.reference.store(reference[k].load());
    rd.seq.endWrite();

    // Uses the window's slew, so it has to run before clearSums zeroes it.
    glitches.updateSlopeReference(k, t.winSlew, wc.w);
    tone.clearSums(k);
}

// Takes the per-window flags and clears them, so it may run only once per channel and close. g
// refers to the same record, so glitchy must be worked out before jumpInWin is reset.
Analysis::Disturbance Analysis::takeDisturbances(std::int64_t k, const WindowConsts& wc) noexcept {
    const Glitches::Channel& g = glitches.ch[k];
    Disturbance d;
    d.gapped = silence.takeGapped(k, wc.zeroMin);
    d.glitchy = g.jumpInWin || g.glitchWait > 0;
    d.disturbed = d.glitchy || d.gapped || wc.unsettled;
    glitches.ch[k].jumpInWin = false;
    d.flats = clipping.takeFlats(k);
    return d;
}

void Analysis::learnJumpLimits(std::int64_t k, const WindowConsts& wc, const Disturbance& d,
                               const Glitches::Residuals& res, const ToneWindow::Measure& tm, bool active) noexcept {
    if (!wc.learnJump) return;
    // Clipped tops disarm the channel's jump detector, while a gapped window neither teaches nor
    // disarms it.
    if (d.flats > 0) {
        glitches.ch[k].jumpArmed = false;
    } else if (d.gapped) {
        // nothing
    } else if ((!d.glitchy && !wc.jumpAnywhere) || res.noisy) {
        // The drift is the last window's, because closeChannel stores the new one later. Clean
        // means above 12 dB, or within 3 dB of a lower ceiling: a ceiling of 10 dB asks for more
        // than 7.
        const double L = leakageCeiling(readings[k].ppm.load(), toneHz(k));
        const bool clean = (active && tm.A > 1e-9) ? tm.S > std::min(L - 3, 12.0) : false;
        glitches.learnLimits(k, res, clean, tm.A, limits);
    }
}

// -999 means no level this window. The smoothed value is then left alone, so it resumes from its
// old state once the channel is active and undisturbed again.
double Analysis::measureLevel(std::int64_t k, const WindowConsts& wc, const ToneWindow::Measure& tm, double rms,
                              bool active, bool disturbed) noexcept {
    if (!(active && levelCheck && !disturbed)) return -999;
    if (!wc.toneModes) return tone.smoothLevel(k, dB(rms));
    const double raw = dB(tm.A);
    return raw > wc.actThr ? tone.smoothLevel(k, raw) : -999;
}

void Analysis::publishMasks(std::int64_t count, bool learnJump) noexcept {
    std::uint64_t carrying = 0, armedBits = 0;
    // The masks have 64 bits, and a shift by 64 or more would be undefined; later channels have no
    // bit.
    for (std::int64_t k = 0; k < std::min<std::int64_t>(count, 64); ++k) {
        const bool act = readings[k].active.load();
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (act) carrying |= bit;
        if (learnJump) {
            const Glitches::Channel& g = glitches.ch[k];
            // While limits are learned, a channel counts as armed only if half its tone amplitude
            // reaches its jump limit: a tone of 0.5 passes a limit of 0.2. Otherwise being active
            // is enough.
            if (g.jumpArmed && 0.5 * readings[k].tone.load() >= g.jumpLimit) armedBits |= bit;
        } else if (act) {
            armedBits |= bit;
        }
    }
    carryingMask.store(carrying);
    armedMask.store(armedBits);
}

// Moves a channel to another source's tone. Phase, level and jump residuals learned on the old
// frequency do not apply to the new one, so the detector is disarmed until it learns again.
void Analysis::retune(std::int64_t k, std::int64_t m) noexcept {
    toneOf[k].store(m);
    tone.tune(k, Tone::hz(m, sr), sr);
    tone.forgetTracking(k);
    Glitches::Channel& g = glitches.ch[k];
    g.residRms = g.pairRms = 0;
    g.jumpArmed = false;
}

// Judges one channel per window and moves on, so with 8 channels each gets its turn every 8
// windows. The bank is cleared even when nothing was judged, since the next window's samples come
// from another channel.
void Analysis::routingStep(std::int64_t count) noexcept {
    const std::int64_t sources = std::min(std::max(nch, fedChannels), MAXCH);
    const std::int64_t k = scan.scanned;
    if (toneMode && k < count) {
        const std::int64_t src = scan.strongest(sources, sr, window);
        ReadingSlot& rs = readings[k];
        rs.seq.beginWrite();
        rs.source.store(static_cast<std::int32_t>(src));
        rs.seq.endWrite();
        // A fixed frequency is never retuned, and a scan that found nothing keeps the present
        // tone.
        if (fixedFrequency == 0 && src >= 0 && toneOf[k].load() != src) retune(k, src);
    }
    // The modulus is at least 1, so a count of zero cannot divide by zero.
    scan.scanned = floorMod(k + 1, std::max<std::int64_t>(count, 1));
    scan.clear();
}

void Analysis::majorityStep(std::int64_t count) noexcept {
    if (windows.load() <= 24) return;
    majorityBits.store(BitDepth::majority(readings, count));
}

void Analysis::referenceStep(std::int64_t count) noexcept {
    if (!(loopback && levelCheck && !referenceManual.load() && windows.load() >= referenceDue.load())) return;
    const std::lock_guard held(refLock);
    // Asked again under the lock, because a manual reference or a new due time may have come in
    // since the first check.
    if (!referenceManual.load() && windows.load() >= referenceDue.load()) {
        const std::int64_t e = std::max<std::int64_t>(0, std::min(count, fedChannels));
        double* s = levelScratch.get();
        std::int64_t n = 0;
        for (std::int64_t k = 0; k < e; ++k) {
            const double lv = readings[k].level.load();
            // Skips channels without a level, and a NaN as well, which would break the sorting.
            if (!(lv > -900)) continue;
            // Insertion into the sorted front of the scratch array, which needs room for one level
            // per fed channel.
            std::int64_t j = n++;
            while (j > 0 && s[j - 1] > lv) {
                s[j] = s[j - 1];
                --j;
            }
            s[j] = lv;
        }
        // No channel had a level: try again 12 windows later.
        if (n == 0) {
            referenceDue.store(referenceDue.load() + 12);
        } else {
            // The median, so one weak channel does not pull the reference down: -40, -20 and -19.8
            // give -20. With one or two levels the higher is taken, and an even count averages the
            // middle pair.
            const double ref = n <= 2 ? s[n - 1] : (n % 2 == 1 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]));
            for (std::int64_t k = 0; k < e; ++k) reference[k].store(ref);
            // No window count reaches this, so the automatic reference is set once until the due
            // time is stored anew.
            referenceDue.store(INT64_MAX);
        }
    }
}

void Analysis::windowFindings(std::int64_t count, std::int64_t end) noexcept {
    const std::int64_t w = windows.load();
    const bool toneModes = toneMode || fixedFrequency > 0;
    // In loopback, channels beyond the fed ones carry no signal of ours, so they cannot be called
    // dead.
    const std::int64_t e = loopback ? std::min(count, fedChannels) : count;
    const std::int64_t silentSpan = saturateInt64(3 * sr);
    const std::int32_t expect = limits.expectedBits > 0 ? limits.expectedBits : majorityBits.load();
    const bool constant = blockConstant;

    for (std::int64_t m = 0; m < count; ++m) {
        const Reading r = readings[m].load();
        auto push = [&](std::int32_t kd, std::int64_t sample, double value, double extra) {
            queue.push({.kind = kd, .channel = static_cast<std::int32_t>(m), .sample = sample, .value = value,
                        .extra = extra});
        };
        const Silence::Channel& s = silence.ch[m];
        // Reports a drop at the first inactive window, without waiting for the three seconds the
        // next check needs.
        if (loopback && m < e && s.justDropped && settleEnd < end && constant) {
            push(kind::dead, s.lastActive, 0, -2);
        }
        if (loopback && m < e && end - s.lastActive > silentSpan && w > 36) {
            push(kind::dead, s.lastActive, dB(r.rms), 0);
            // A dead channel gets no further findings, as its other readings would only repeat the
            // same fault.
            continue;
        }
        if (latencyCheck && r.latency >= 0 && w > 48) {
            if (r.latencyRef >= 0 && std::fabs(r.latencyDelta) > latencyTolerance) {
                push(kind::latency, pulse.ch[m].at, pulse.lastRoundTrip(m), r.latencyDelta);
            }
            if (r.polarity < 0) push(kind::polarity, pulse.ch[m].at, -1, 0);
        }
        if (!r.active || w <= 48) continue;
        if (dcCheck && w > 72 && std::fabs(r.dc) > limits.dcMax) push(kind::dc, end, dB(std::fabs(r.dc)), r.dc);
        if (toneModes && r.tone > 1e-5 && r.snr < limits.snrMin && std::fabs(r.ppm) < limits.ppmMax) {
            const double L = leakageCeiling(r.ppm, toneHz(m));
            // The ratio must lie 6 dB under what drift alone explains. A sine's RMS is 3.01 dB
            // below its amplitude, so a -20 dB tone with a ratio of 40 puts the rest at about -63
            // dB; a rest at -100 dB or lower is ignored.
            if (r.snr < L - 6 && dB(r.tone) - 3.01 - r.snr > -100) push(kind::noise, end, r.snr, 0);
        }
        if (r.hasLevel() && r.hasReference() && std::fabs(r.level - r.reference) > limits.levelTolerance) {
            push(kind::level, end, r.level - r.reference, r.reference);
        }
        // While another source's tone arrives than the one the filter is tuned to, the phase step
        // says nothing about the clock.
        if (std::fabs(r.ppm) > limits.ppmMax && !(r.source >= 0 && r.source != toneOf[m].load())) {
            push(kind::drift, end, r.ppm, 0);
        }
        if (toneMode && loopback && r.source >= 0 && r.source != m) push(kind::routing, end, r.source, 0);
        // Only too few bits are reported: 16 against an expected 24 is a finding, 24 against 16 is
        // not. A negative value on either side means there is nothing to compare.
        if (expect >= 0 && r.bits >= 0 &&
            ((r.bits == 16 && (expect == 0 || expect == 20 || expect == 24)) ||
             (r.bits == 20 && (expect == 0 || expect == 24)))) {
            push(kind::bits, end, r.bits, expect);
        }
    }
}

} // namespace qv
