#include "analysis/analysis.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/engine_math.h"
#include "saturate.h"
#include "audio/generator.h"
#include "audio/tone.h"
#include "platform/host_time.h"

namespace qv {

Analysis::Analysis()
    : anchorBuf(new PulseAnchor[static_cast<std::size_t>(PulseAnchors::capacity)]()),
      latHist(new double[MAXCH * 8]()),
      latHalHist(new double[MAXCH * 8]()),
      latCountHist(new double[MAXCH * 8]()),
      latSign(new std::int8_t[MAXCH * 8]()),
      levelScratch(new double[MAXCH]()),
      pulseBuf(new float[MAXCH * 1024]()) {
    for (std::int64_t c = 0; c < MAXCH; ++c) {
        reference[c].store(-999);
        toneOf[c].store(0);
        levelSmooth[c] = -999;
        resetChannel(c, 0);
        // Before any set-up the tone coefficients are 0.
        invSin2[c] = 1;
        coef[c] = 0;
        omega[c] = 0;
        scanCoef[c] = 0;
    }
}

Analysis::~Analysis() {
    running.store(false);
    anchors.reset();
}

void Analysis::resetChannel(std::int64_t c, std::int64_t startPos) noexcept {
    prev[c] = 0;
    prev2[c] = 0;
    primed[c] = 0;
    zeroRun[c] = 0;
    zeroExact[c] = 0;
    afterGap[c] = 0;
    clipCount[c] = 0;
    flatTops[c] = 0;
    winPow[c] = 0;
    winSum[c] = 0;
    winPeak[c] = 0;
    winSlew[c] = 0;
    slewRef[c] = 0.01f;
    slewLimit[c] = 1;
    peakHold[c] = 0;
    silentLevel[c] = 1e-7f;
    glitchWait[c] = 0;
    glitchAt[c] = 0;
    glitchVal[c] = 0;
    jumpArmed[c] = false;
    jumpLimit[c] = 1;
    residSum[c] = 0;
    residN[c] = 0;
    residRms[c] = 0;
    prevResid[c] = 0;
    pairSum[c] = 0;
    pairRms[c] = 0;
    pairLimit2[c] = 1;
    glitchFull[c] = 0;
    jumpInWin[c] = false;
    reportsInWin[c] = 0;
    moreInWin[c] = 0;
    glitchOff[c] = 0;
    glitchHow[c] = 0;
    glitchCapped[c] = false;
    glitchPair[c] = 0;
    devRms[c] = 0;
    devN[c] = 0;
    slipStage[c] = 0;
    slipAcc[c] = 0;
    slipAt[c] = 0;
    ppmHistN[c] = 0;
    gapInWin[c] = false;
    pState[c] = 0;
    pMax[c] = 0;
    pMaxAt[c] = 0;
    pStart[c] = 0;
    pulseThr[c] = 1;
    pulseHold[c] = 0;
    lastPulseAmp[c] = 0;
    noiseRms[c] = 0;
    pulseInWin[c] = false;
    gz1[c] = 0;
    gz2[c] = 0;
    prevPhase[c] = 0;
    phaseValid[c] = false;
    ppmSmooth[c] = 0;
    dcSmooth[c] = 0;
    dcFirst[c] = 0;
    dev16[c] = 0;
    dev20[c] = 0;
    dev24[c] = 0;
    spread[c] = 0;
    blockSum[c] = -1;
    prevActive[c] = false;
    justDropped[c] = false;
    blockEnergy[c] = 0;
    lastActive[c] = startPos;
    bkLo[c] = 0;
    bkHi[c] = 0;
    bkSum[c] = 0;
    scanS1[c] = 0;
    scanS2[c] = 0;
    // The round-trip table of the previous run must not reach this one's medians.
    latN[c] = 0;
    latAt[c] = 0;
    levelSmooth[c] = -999;
}

bool Analysis::setUp(std::int64_t nchIn, double srIn, double seconds, std::int64_t startPos) {
    if (attached.load(std::memory_order_acquire)) return false;
    running.store(false);
    nch = std::clamp<std::int64_t>(nchIn, 1, MAXCH);
    sr = (srIn > 0) ? srIn : 48000;  // NaN fails the test too
    window = Tone::windowSize(sr);
    activeThreshold.store(loopback ? std::min(dB(outLevel.load()) - 20, -70.0) : -70.0);
    ring.setUp(nch, sr, seconds, startPos);
    queue.clear();
    pos.store(startPos);
    settleEnd = startPos + saturateInt64(sr * 0.5);
    bkN = floorMod(startPos, ring.bucket());
    winN = floorMod(startPos, window);
    windows.store(0);
    frames.store(0);
    blocks.store(0);
    if (startPos == 0) publishAnchor(0, 0);
    minBlock.store(INT64_MAX);
    maxBlock.store(0);
    measuredRate.store(0);
    firstHost = 0;
    majorityBits.store(-1);
    hostPerSec.store(platform::hostTicksPerSecond());
    anchorCount = 0;
    lagCur = lagPrev = UINT64_MAX;
    lagBlocks = 0;
    refLock.lock();
    if (!referenceManual.load()) {
        for (auto& r : reference) r.store(-999);
    }
    referenceDue.store(60);
    refLock.unlock();
    for (std::int64_t c = 0; c < MAXCH; ++c) {
        resetChannel(c, startPos);
        readings[c].store(Reading{});
        toneOf[c].store(c);
        const double f = fixedFrequency > 0 ? fixedFrequency : Tone::hz(c, sr);
        omega[c] = 2 * std::numbers::pi * f / sr;
        coef[c] = 2 * std::cos(omega[c]);
        const double cw = std::cos(omega[c]);
        invSin2[c] = static_cast<float>(1.0 / std::fmax(1e-6, 1.0 - cw * cw));
        scanCoef[c] = 2 * std::cos(2 * std::numbers::pi * Tone::hz(c, sr) / sr);
        scanS1[c] = scanS2[c] = 0;
        slewLimit[c] = 1;
    }
    scanCh = 0;
    anyJumpInWin = false;
    armedMask.store(0);
    carryingMask.store(0);
    levelEpochSeen = levelEpoch.load(std::memory_order_acquire);
    levelQuietUntil = 0;
    requestedLevel.store(outLevel.load());
    // A threshold change not yet taken wins unless `limits` was set after it.
    limitsLock.lock();
    if (limitsPending && limits == limitsWhenAsked) limits = pendingLimits;
    limitsPending = false;
    limitsEpochSeen = limitsEpoch.load(std::memory_order_acquire);
    limitsLock.unlock();
    limitsRequested = false;
    blockConstant = constantSignal.load();
    setLimits();
    running.store(true);
    return true;
}

void Analysis::changeLimits(const Limits& l) noexcept {
    requested = l;
    limitsRequested = true;
    limitsLock.lock();
    if (!limitsPending) limitsWhenAsked = limits;
    pendingLimits = l;
    limitsPending = true;
    limitsEpoch.fetch_add(1, std::memory_order_release);
    limitsLock.unlock();
}

Limits Analysis::requestedLimits() const {
    // Without a change the analysis never writes `limits`.
    return limitsRequested ? requested : limits;
}

void Analysis::takeLimits() noexcept {
    // A busy lock means the main thread is storing a set: a later block takes it.
    if (!limitsLock.try_lock()) return;
    limitsEpochSeen = limitsEpoch.load(std::memory_order_acquire);
    if (limitsPending) {
        limits = pendingLimits;
        limitsPending = false;
    }
    limitsLock.unlock();
    setLimits();
}

void Analysis::publishAnchor(std::uint64_t host, std::int64_t position) noexcept {
    anchorSeq.beginWrite();
    anchorHostAt.store(host, std::memory_order_relaxed);
    anchorPosAt.store(position, std::memory_order_relaxed);
    anchorSeq.endWrite();
}

AnchorPair Analysis::anchor() const noexcept {
    AnchorPair a;
    anchorSeq.read([&] {
        a.host = anchorHostAt.load(std::memory_order_relaxed);
        a.pos = anchorPosAt.load(std::memory_order_relaxed);
    });
    return a;
}

void Analysis::levelChanged(double level) noexcept {
    requestedLevel.store(level);
    levelEpoch.fetch_add(1, std::memory_order_release);
}

Reading Analysis::reading(std::int64_t channel) const noexcept {
    return readings[std::clamp<std::int64_t>(channel, 0, MAXCH - 1)].load();
}

double Analysis::toneHz(std::int64_t k) const noexcept {
    return fixedFrequency > 0 ? fixedFrequency : Tone::hz(toneOf[k].load(), sr);
}

double Analysis::toneFrequency(std::int64_t channel) const noexcept {
    if (channel < 0 || channel >= nch) return 0;
    return toneHz(channel);
}

void Analysis::setLimits() noexcept {
    const double A = outLevel.load();
    const double g = limits.glitchFactor;
    const double pi = std::numbers::pi;
    for (std::int64_t c = 0; c < nch; ++c) {
        const double P = readings[c].peak.load();
        silentLevel[c] = loopback
            ? static_cast<float>(std::fmax(1e-7, 0.01 * std::fmax(0.1 * A, static_cast<double>(peakHold[c]))))
            : 1e-7f;
        pulseThr[c] = static_cast<float>(std::fmax(0.25 * std::fmax(0.1 * A, static_cast<double>(lastPulseAmp[c])),
                                                   10 * noiseRms[c]));
        if (smoothSlope) {
            double f;
            if (fixedFrequency > 0) {
                f = fixedFrequency;
            } else if (toneMode) {
                const std::int64_t k = loopback
                    ? std::max<std::int64_t>(0, std::min(std::max(nch, fedChannels), MAXCH) - 1)
                    : toneOf[c].load();
                f = Tone::hz(k, sr);
            } else {
                f = 20000;
            }
            const double a = loopback ? std::fmax(A, P) : std::fmax(P > 0 ? P : A, 0.01);
            slewLimit[c] = static_cast<float>(std::fmax(0.01, f * (a * g * 2 * pi) / sr));
        } else if (latencyCheck) {
            const double L = static_cast<double>(Generator::pulseLength(sr));
            slewLimit[c] = static_cast<float>(std::fmax(0.05, std::fmax(A, P) * g * pi / L));
        } else {
            const float k = static_cast<float>(g * 2.5);
            slewLimit[c] = fmaxF(0.05f, k * slewRef[c]);
        }
    }
}

void Analysis::closeBucket(std::int64_t n) noexcept {
    const bool planes = ring.lo_ && ring.hi_ && ring.rms_;
    const double div = static_cast<double>(std::max<std::int64_t>(1, bkN));
    const std::int64_t ep = ring.envPos();
    for (std::int64_t c = 0; c < n; ++c) {
        if (planes) ring.putEnv(c, ep, bkLo[c], bkHi[c], static_cast<float>(std::sqrt(bkSum[c] / div)));
        bkLo[c] = bkHi[c] = 0;
        bkSum[c] = 0;
    }
    ring.stepEnv();
    ring.clearEnv(ring.envPos());
    bkN = 0;
}

void Analysis::feedZeros(std::int64_t n, std::int64_t count, std::uint16_t flag) noexcept {
    if (count <= 0) return;
    const std::int64_t b = ring.bucket();
    const std::int64_t rp = ring.rawPos();
    for (std::int64_t c = 0; c < n && c < ring.nch(); ++c) ring.fillRawZero(c, rp, count);
    ring.skipRaw(count);  // once per hole, not per channel
    std::int64_t p = pos.load();
    if (count > b * ring.envCap() + b) {
        ring.wipeEnv(flag);
        ring.skipEnv(count / b);
        p += b * (count / b);
        count %= b;
    }
    while (count > 0) {
        const std::int64_t step = std::min({b - bkN, count, window - winN});
        for (std::int64_t c = 0; c < n; ++c) {
            bkLo[c] = std::min(bkLo[c], 0.0f);
            bkHi[c] = std::max(bkHi[c], 0.0f);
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

void Analysis::afterHole(std::int64_t n) noexcept {
    winN = 0;
    for (std::int64_t c = 0; c < n; ++c) {
        gz1[c] = gz2[c] = 0;
        winPow[c] = winSum[c] = 0;
        winPeak[c] = winSlew[c] = 0;
        dev16[c] = dev20[c] = dev24[c] = 0;
        spread[c] = 0;
        phaseValid[c] = false;
        prev[c] = prev2[c] = prevResid[c] = 0;
        zeroRun[c] = zeroExact[c] = glitchWait[c] = 0;
        afterGap[c] = 64;
        blockSum[c] = -1;
        gapInWin[c] = false;
        pState[c] = 0;
        primed[c] = 0;
    }
    // The scan filters are indexed by source up to max(nch, fedChannels): clear them all.
    for (std::int64_t k = 0; k < MAXCH; ++k) scanS1[k] = scanS2[k] = 0;
}

void Analysis::applyLevelChange() noexcept {
    const double old = outLevel.load();
    levelEpochSeen = levelEpoch.load(std::memory_order_acquire);
    const double req = requestedLevel.load();
    if (req > 0) outLevel.store(req);
    const double now = outLevel.load();
    activeThreshold.store(loopback ? std::min(dB(now) - 20, -70.0) : -70.0);
    const std::int32_t q = saturateCast<std::int32_t>(std::min(sr * 0.5, 1073741823.0));
    levelQuietUntil = pos.load() + q;
    const float scale = (req > 0 && old > 0) ? static_cast<float>(now / old) : 1.0f;
    for (std::int64_t c = 0; c < nch; ++c) {
        afterGap[c] = std::max(afterGap[c], q);
        jumpArmed[c] = false;
        residRms[c] = 0;
        pairRms[c] = 0;
        devN[c] = 0;
        slipStage[c] = 0;
        slewRef[c] *= scale;
    }
    setLimits();
}

std::int64_t Analysis::calibrate() noexcept {
    refLock.lock();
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
        referenceDue.store(INT64_MAX);
    }
    refLock.unlock();
    return counted;
}

void Analysis::clearReference() noexcept {
    refLock.lock();
    for (auto& r : reference) r.store(-999);
    referenceManual.store(false);
    referenceDue.store(windows.load() + 60);
    refLock.unlock();
}

double Analysis::medianOfLast(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n) noexcept {
    n = std::min(n, count);
    if (n <= 0) return -1;
    double* s = levelScratch.get();
    for (std::int64_t i = 0; i < n; ++i) {
        const double v = hist[8 * ch + floorMod(count - 1 - i, 8)];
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
