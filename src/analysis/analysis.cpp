/*
 * Starts and steers a per-channel signal analysis. setUp() brings the ring, the counters and every
 * detector to one start position and raises running last. Changes of level and limits are stored
 * with a raised epoch number, taken later by applyLevelChange() and takeLimits(), and turned into
 * detector thresholds by setLimits(). When input is missing, feedZeros() carries ring, envelope
 * and position across the hole, and afterHole() drops the detector history that no longer joins
 * up. Anchor pairs pass between threads under a sequence counter, level references under refLock.
 */
#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <numbers>

#include "analysis/engine_math.h"
#include "audio/generator.h"
#include "audio/tone.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

Analysis::Analysis() : levelScratch(new double[MAXCH]()) {
    for (std::int64_t c = 0; c < MAXCH; ++c) {
        // -999 marks a channel without a reference.
        reference[c].store(-999);
        toneOf[c].store(0);
        resetChannel(c, 0);
    }
}

Analysis::~Analysis() {
    running.store(false);
    anchors.reset();
}

// A fresh record in every detector. The filter tuning goes with it; set-up tunes again.
void Analysis::resetChannel(std::int64_t c, std::int64_t startPos) noexcept {
    tone.reset(c);
    silence.reset(c, startPos);
    clipping.reset(c);
    glitches.reset(c);
    bitDepth.reset(c);
    // The round-trip table of the previous run must not reach this one's medians.
    pulse.reset(c);
    scan.s1[c] = scan.s2[c] = 0;
}

// Refuses while attached and then changes nothing. Otherwise it starts a new run; fields such as
// loopback, outLevel and fedChannels must be set before the call, since thresholds are derived
// from them here.
bool Analysis::setUp(std::int64_t nchIn, double srIn, double seconds, std::int64_t startPos) {
    if (attached.load(std::memory_order_acquire)) return false;
    running.store(false);
    nch = std::clamp<std::int64_t>(nchIn, 1, MAXCH);
    sr = (srIn > 0) ? srIn : 48000;  // NaN fails the test too
    window = Tone::windowSize(sr);
    // In loopback the threshold sits 20 dB under the output level but not above -70: level 0.1
    // (-20 dB) gives -70, level 0.001 (-60 dB) gives -80.
    activeThreshold.store(loopback ? std::min(dB(outLevel.load()) - 20, -70.0) : -70.0);
    ring.setUp(nch, sr, seconds, startPos);
    queue.clear();
    pos.store(startPos);
    settleEnd = startPos + saturateInt64(sr * 0.5);
    // Buckets and windows lie on a grid of absolute positions, so a start in mid-bucket begins
    // with a partly counted one. floorMod keeps the count in range for a negative start too: -1
    // with a bucket of 480 gives 479.
    bkN = floorMod(startPos, ring.bucket());
    winN = floorMod(startPos, window);
    windows.store(0);
    frames.store(0);
    blocks.store(0);
    if (startPos == 0) publishAnchor(0, 0);
    // Opposite extremes, so that the first block sets both.
    minBlock.store(INT64_MAX);
    maxBlock.store(0);
    measuredRate.store(0);
    firstHost = 0;
    majorityBits.store(-1);
    hostPerSec.store(platform::hostTicksPerSecond());
    pulse.resetLag();
    {
        // A reference the user took by calibrate() outlives the set-up; automatic ones are
        // dropped.
        const std::lock_guard held(refLock);
        if (!referenceManual.load()) {
            for (auto& r : reference) r.store(-999);
        }
        referenceDue.store(60);
    }
    // Covers all MAXCH records, not just nch, so nothing of a wider earlier run remains. Tuning
    // comes after the reset, which would discard it.
    for (std::int64_t c = 0; c < MAXCH; ++c) {
        resetChannel(c, startPos);
        readings[c].store(Reading{});
        toneOf[c].store(c);
        tone.tune(c, fixedFrequency > 0 ? fixedFrequency : Tone::hz(c, sr), sr);
    }
    scan.tune(sr);
    scan.scanned = 0;
    glitches.anyJumpInWin = false;
    armedMask.store(0);
    carryingMask.store(0);
    // Marks earlier level changes as seen; the run starts from outLevel, and requestedLevel is
    // brought in line with it below.
    levelEpochSeen = levelEpoch.load(std::memory_order_acquire);
    levelQuietUntil = 0;
    requestedLevel.store(outLevel.load());
    // A threshold change not yet taken wins unless `limits` was set after it.
    {
        const std::lock_guard held(limitsLock);
        if (limitsPending && limits == limitsWhenAsked) limits = pendingLimits;
        limitsPending = false;
        limitsEpochSeen = limitsEpoch.load(std::memory_order_acquire);
    }
    limitsRequested = false;
    blockConstant = constantSignal.load();
    // Needs the fresh readings, the reset detectors and the final limits from above.
    setLimits();
    running.store(true);
    return true;
}

// Hands a new set over without touching `limits`, which the analysis may be reading. Several calls
// before a block takes one leave just the last set pending, while limitsWhenAsked keeps the value
// from before the first.
void Analysis::changeLimits(const Limits& l) noexcept {
    requested = l;
    limitsRequested = true;
    const std::lock_guard held(limitsLock);
    if (!limitsPending) limitsWhenAsked = limits;
    pendingLimits = l;
    limitsPending = true;
    limitsEpoch.fetch_add(1, std::memory_order_release);
}

// Answers with the newest request even before a block has taken it. `requested` has no lock, so
// this belongs on the thread that calls changeLimits().
Limits Analysis::requestedLimits() const {
    // Without a change the analysis never writes `limits`.
    return limitsRequested ? requested : limits;
}

void Analysis::takeLimits() noexcept {
    // A busy lock means the main thread is storing a set: a later block takes it.
    {
        const std::unique_lock held(limitsLock, std::try_to_lock);
        if (!held) return;
        // Read under the lock that changeLimits() raises it under, so number and set belong
        // together.
        limitsEpochSeen = limitsEpoch.load(std::memory_order_acquire);
        if (limitsPending) {
            limits = pendingLimits;
            limitsPending = false;
        }
    }
    setLimits();
}

// Both stores are relaxed; the sequence counter around them is what keeps a reader from pairing a
// new host time with an old position.
void Analysis::publishAnchor(std::uint64_t host, std::int64_t position) noexcept {
    anchorSeq.beginWrite();
    anchorHostAt.store(host, std::memory_order_relaxed);
    anchorPosAt.store(position, std::memory_order_relaxed);
    anchorSeq.endWrite();
}

AnchorPair Analysis::anchor() const noexcept {
    AnchorPair a;
    // The lambda only assigns, so it can be repeated when a write cuts in.
    anchorSeq.read([&] {
        a.host = anchorHostAt.load(std::memory_order_relaxed);
        a.pos = anchorPosAt.load(std::memory_order_relaxed);
    });
    return a;
}

void Analysis::levelChanged(double level) noexcept {
    // Stored before the epoch is raised with release order, so whoever sees the new epoch also
    // sees this level.
    requestedLevel.store(level);
    levelEpoch.fetch_add(1, std::memory_order_release);
}

Reading Analysis::reading(std::int64_t channel) const noexcept {
    // An index out of range reads the nearest channel: -1 gives channel 0.
    return readings[std::clamp<std::int64_t>(channel, 0, MAXCH - 1)].load();
}

double Analysis::toneHz(std::int64_t k) const noexcept {
    return fixedFrequency > 0 ? fixedFrequency : Tone::hz(toneOf[k].load(), sr);
}

double Analysis::toneFrequency(std::int64_t channel) const noexcept {
    if (channel < 0 || channel >= nch) return 0;
    return toneHz(channel);
}

// Derives each channel's silence, pulse and slew thresholds from the output level, the limits and
// what has been measured so far. It must run again whenever one of these changes.
void Analysis::setLimits() noexcept {
    const double A = outLevel.load();
    const double g = limits.glitchFactor;
    const double pi = std::numbers::pi;
    for (std::int64_t c = 0; c < nch; ++c) {
        const double P = readings[c].peak.load();
        const double held = clipping.ch[c].peakHold;
        // In loopback, 1 % of the held peak, or of a tenth of the output level if that is larger:
        // level 0.1 with no peak yet gives 0.0001.
        silence.ch[c].silentLevel =
            loopback ? static_cast<float>(std::fmax(1e-7, 0.01 * std::fmax(0.1 * A, held))) : 1e-7f;
        ReturningPulse::Channel& u = pulse.ch[c];
        // A quarter of the last pulse, but at least ten times the noise: level 0.1, last pulse
        // 0.08 and noise 0.003 give 0.02 against 0.03, so 0.03 holds.
        u.threshold = static_cast<float>(std::fmax(0.25 * std::fmax(0.1 * A, static_cast<double>(u.lastAmp)),
                                                   10 * u.noiseRms));
        float& slewLimit = glitches.ch[c].slewLimit;
        if (smoothSlope) {
            double f;
            if (fixedFrequency > 0) {
                f = fixedFrequency;
            } else if (toneMode) {
                // In loopback every channel is judged by the last fed channel's tone: nch 2 and
                // fedChannels 64 give k = 63. Otherwise the tone assigned in toneOf counts.
                const std::int64_t k = loopback
                    ? std::max<std::int64_t>(0, std::min(std::max(nch, fedChannels), MAXCH) - 1)
                    : toneOf[c].load();
                f = Tone::hz(k, sr);
            } else {
                f = 20000;
            }
            // Without loopback the output level says little about the input, so a measured peak
            // takes precedence over it.
            const double a = loopback ? std::fmax(A, P) : std::fmax(P > 0 ? P : A, 0.01);
            // The steepest step of a sine is 2 * pi * f * a / sr, widened by the glitch factor:
            // 1000 Hz, a = 0.1, g = 2 at 48000 give 0.026. The floor of 0.01 keeps low tones from
            // getting a tiny limit.
            slewLimit = static_cast<float>(std::fmax(0.01, f * (a * g * 2 * pi) / sr));
        } else if (latencyCheck) {
            const double L = static_cast<double>(Generator::pulseLength(sr));
            slewLimit = static_cast<float>(std::fmax(0.05, std::fmax(A, P) * g * pi / L));
        } else {
            // With no known slope, the limit follows the channel's own slewRef: g = 2 and 0.1 give
            // 0.5.
            const float k = static_cast<float>(g * 2.5);
            slewLimit = fmaxF(0.05f, k * glitches.ch[c].slewRef);
        }
    }
}

void Analysis::closeBucket(std::int64_t n) noexcept {
    const bool planes = ring.lo_ && ring.hi_ && ring.rms_;
    // At least 1, so that an empty bucket does not divide by zero. Zeros from feedZeros() count
    // here though they add nothing to bkSum, which is just what the RMS needs.
    const double div = static_cast<double>(std::max<std::int64_t>(1, bkN));
    const std::int64_t ep = ring.envPos();
    for (std::int64_t c = 0; c < n; ++c) {
        ToneWindow::Channel& t = tone.ch[c];
        if (planes) ring.putEnv(c, ep, t.bkLo, t.bkHi, static_cast<float>(std::sqrt(t.bkSum / div)));
        t.bkLo = t.bkHi = 0;
        t.bkSum = 0;
    }
    ring.stepEnv();
    // Clears the entry now opened before flags or values go in, as the ring may still hold an old
    // lap there.
    ring.clearEnv(ring.envPos());
    bkN = 0;
}

// Puts count silent samples into the ring and envelope and moves the position past them. A flag
// other than 0 marks each bucket the hole touches.
void Analysis::feedZeros(std::int64_t n, std::int64_t count, std::uint16_t flag) noexcept {
    if (count <= 0) return;
    const std::int64_t b = ring.bucket();
    const std::int64_t rp = ring.rawPos();
    for (std::int64_t c = 0; c < n && c < ring.nch(); ++c) ring.fillRawZero(c, rp, count);
    ring.skipRaw(count);  // once per hole, not per channel
    std::int64_t p = pos.load();
    // A hole longer than the whole envelope is skipped in whole buckets instead of stepped
    // through. With b = 100, envCap 10 and count 1250, 12 buckets are skipped and 50 samples go
    // through the loop.
    if (count > b * ring.envCap() + b) {
        ring.wipeEnv(flag);
        ring.skipEnv(count / b);
        p += b * (count / b);
        count %= b;
    }
    while (count > 0) {
        // Stops at whichever comes first, bucket end, window end or end of the hole: with b = 480,
        // bkN = 400 and 200 zeros, 80 close the bucket and 120 open the next, if no window ends
        // between.
        const std::int64_t step = std::min({b - bkN, count, window - winN});
        for (std::int64_t c = 0; c < n; ++c) {
            ToneWindow::Channel& t = tone.ch[c];
            // Silence widens the bucket's range to include zero.
            t.bkLo = std::min(t.bkLo, 0.0f);
            t.bkHi = std::max(t.bkHi, 0.0f);
        }
        if (flag != 0) ring.flagAll(ring.envPos(), flag);
        p += step;
        bkN += step;
        winN += step;
        count -= step;
        if (bkN >= b) closeBucket(n);
        if (winN >= window) winN = 0;  // a window that a hole ends is not measured
    }
    pos.store(p);
}

// Samples on either side of a hole do not join, so filter memory, phase, previous samples and zero
// runs start anew; otherwise the seam itself would count as a fault.
void Analysis::afterHole(std::int64_t n) noexcept {
    winN = 0;
    for (std::int64_t c = 0; c < n; ++c) {
        ToneWindow::Channel& t = tone.ch[c];
        t.gz1 = t.gz2 = 0;
        tone.clearSums(c);
        t.phaseValid = false;
        bitDepth.reset(c);
        Glitches::Channel& g = glitches.ch[c];
        g.prev = g.prev2 = g.prevResid = 0;
        g.glitchWait = 0;
        g.blockSum = -1;
        g.primed = 0;
        Silence::Channel& s = silence.ch[c];
        s.zeroRun = s.zeroExact = 0;
        s.afterGap = 64;
        s.gapInWin = false;
        pulse.ch[c].state = 0;
    }
    // The scan filters are indexed by source up to max(nch, fedChannels): clear them all.
    scan.clear();
}

void Analysis::applyLevelChange() noexcept {
    const double old = outLevel.load();
    // The epoch is read before the level. A change landing between the two is then applied once
    // more later; in the other order it could be missed.
    levelEpochSeen = levelEpoch.load(std::memory_order_acquire);
    const double req = requestedLevel.load();
    // A request of 0 or less keeps the old level, yet the quiet time and the detector resets below
    // still take place.
    if (req > 0) outLevel.store(req);
    const double now = outLevel.load();
    activeThreshold.store(loopback ? std::min(dB(now) - 20, -70.0) : -70.0);
    // Half a second, 24000 samples at 48000, capped so that it fits 32 bits.
    const std::int32_t q = saturateCast<std::int32_t>(std::min(sr * 0.5, 1073741823.0));
    levelQuietUntil = pos.load() + q;
    // Scales slewRef with the level, so a change from 0.1 to 0.2 doubles it at once instead of
    // reporting the louder signal as steps.
    const float scale = (req > 0 && old > 0) ? static_cast<float>(now / old) : 1.0f;
    for (std::int64_t c = 0; c < nch; ++c) {
        // The larger value wins, so a longer wait already running is not cut short.
        silence.ch[c].afterGap = std::max(silence.ch[c].afterGap, q);
        Glitches::Channel& g = glitches.ch[c];
        g.jumpArmed = false;
        g.residRms = 0;
        g.pairRms = 0;
        g.slewRef *= scale;
        tone.ch[c].devN = 0;
        tone.ch[c].slipStage = 0;
    }
    setLimits();
}

// Takes the current levels as reference and returns how many channels had one. Channels without a
// level keep their old reference, and with none at all the mode stays as it was.
std::int64_t Analysis::calibrate() noexcept {
    const std::lock_guard held(refLock);
    std::int64_t counted = 0;
    for (std::int64_t k = 0; k < nch; ++k) {
        const double lv = readings[k].level.load();
        if (lv > -900) {
            reference[k].store(lv);
            ++counted;
        }
    }
    if (counted > 0) {
        referenceManual.store(true);
        // A window count that is never reached, so no automatic reference replaces the manual one.
        referenceDue.store(INT64_MAX);
    }
    return counted;
}

void Analysis::clearReference() noexcept {
    const std::lock_guard held(refLock);
    for (auto& r : reference) r.store(-999);
    referenceManual.store(false);
    // Counted from now: cleared at window 100, the next automatic reference is due at 160.
    referenceDue.store(windows.load() + 60);
}

} // namespace qv
