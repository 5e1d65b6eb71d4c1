// Per-block detection: the entry of every block of input samples.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

#include "analysis/analysis.h"
#include "analysis/engine_math.h"
#include "analysis/kinds.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

namespace {

constexpr std::memory_order rlx = std::memory_order_relaxed;

} // namespace

void Analysis::process(const float* const* planes, std::int64_t channelCount, std::int64_t frameCount,
                       std::uint64_t hostTime, std::uint64_t entry, std::int64_t gap, std::int64_t lost,
                       std::uint64_t gapTook) noexcept {
    if (!running.load()) return;
    if (gap == 0 && frameCount < 1 && lost < 1) return;
    takeControls();
    countBlock(hostTime);
    const std::int64_t n = std::max<std::int64_t>(0, std::min(nch, channelCount));
    feedHoles(n, gap, lost, gapTook);
    if (frameCount < 1) {
        queue.flush();
        return;
    }
    const std::int64_t p0 = startBlock(frameCount, hostTime, entry);
    BlockConsts k = blockConsts(p0, n);
    for (std::int64_t c = 0; c < n; ++c) glitches.ch[c].blockEnergy = 0;
    runChunks(planes, k, frameCount);
    if (repeatCheck() && n > 0) glitches.checkRepeats(n, frameCount, p0, k.settled, queue);
    ring.skipRaw(frameCount);
    pos.store(p0 + frameCount);
    frames.store(frames.load() + frameCount);
    queue.flush();
}

// Everything the controls may change is taken here, once, so that no block
// runs with two versions of it.
void Analysis::takeControls() noexcept {
    if (const std::uint32_t ms = stallMs.exchange(0); ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    blockConstant = constantSignal.load();
    if (limitsEpoch.load(std::memory_order_acquire) != limitsEpochSeen) takeLimits();
    if (levelEpoch.load(std::memory_order_acquire) != levelEpochSeen) applyLevelChange();
}

void Analysis::countBlock(std::uint64_t hostTime) noexcept {
    blocks.store(blocks.load() + 1);
    if (firstHost != 0) {
        const double elapsed = static_cast<double>(platform::hostDiff(hostTime, firstHost)) / hostPerSec.load();
        if (elapsed > 1) measuredRate.store(static_cast<double>(frames.load()) / elapsed);
    } else {
        firstHost = hostTime;
    }
}

// Frames that never came (gap > 0), a stream that jumped back (gap < 0) and
// frames lost in the hand-over are fed as silence, flagged in the ring.
void Analysis::feedHoles(std::int64_t n, std::int64_t gap, std::int64_t lost, std::uint64_t gapTook) noexcept {
    if (gap != 0) {
        reportDropout(gap, gapTook);
        if (gap > 0) {
            feedZeros(n, gap, std::uint16_t{1} << kind::dropout);
            frames.store(frames.load() + gap);
        }
        afterHole(n);
    }
    if (lost > 0) {
        feedZeros(n, lost, std::uint16_t{1} << kind::overload);
        frames.store(frames.load() + lost);
        afterHole(n);
    }
}

std::int64_t Analysis::startBlock(std::int64_t frameCount, std::uint64_t hostTime, std::uint64_t entry) noexcept {
    const std::int64_t p0 = pos.load();
    minBlock.store(std::min(minBlock.load(), frameCount));
    maxBlock.store(std::max(maxBlock.load(), frameCount));
    blockLen = static_cast<std::int32_t>(std::min<std::int64_t>(frameCount, INT32_MAX));
    blockStart = p0;
    blockHal = hostTime;
    publishAnchor(hostTime, p0);
    if (latencyCheck) {
        pulse.takeAnchors(anchors.get(), hostTime, entry);
    } else {
        pulse.dropAnchors();
    }
    return p0;
}

// Chunks end at every bucket and window edge, where those close.
void Analysis::runChunks(const float* const* planes, BlockConsts& k, std::int64_t frameCount) noexcept {
    ring.claimRaw(ring.rawPos() + frameCount);
    const std::int64_t bucket = ring.bucket();
    std::int64_t offset = 0;
    while (offset < frameCount) {
        const std::int64_t len = std::min({bucket - bkN, frameCount - offset, window - winN});
        k.rawPos = ring.rawPos() + offset;
        processChunk(planes, k, offset, len);
        bkN += len;
        winN += len;
        if (bkN >= bucket) closeBucket(k.n);
        if (winN >= window) {
            winN = 0;
            closeWindow(k.n, k.pos + offset + len);
        }
        offset += len;
    }
}

void Analysis::reportDropout(std::int64_t gap, std::uint64_t gapTook) noexcept {
    if (pos.load() <= settleEnd) return;
    RawFinding f;
    f.kind = kind::dropout;
    f.channel = -1;
    f.sample = pos.load();
    f.value = static_cast<double>(gap < 0 ? -gap : gap) * 1000.0 / sr;
    f.extra = static_cast<double>(gap);
    f.aux = static_cast<double>(gapTook);
    queue.push(f);
}

BlockConsts Analysis::blockConsts(std::int64_t p0, std::int64_t n) const noexcept {
    BlockConsts k{};
    k.pos = p0;
    k.n = n;
    k.settled = p0 > settleEnd;
    k.zeroMin = static_cast<std::int32_t>(std::max<std::int64_t>(2, limits.zeroSamples));
    k.silenceMin = saturateCast<std::int32_t>(minSilence * sr);
    k.deadAfter = saturateCast<std::int32_t>(0.03 * sr);
    k.runCap = saturateCast<std::int32_t>(std::min(4 * sr, 1073741823.0));
    k.gapMax = saturateCast<std::int32_t>(std::min(3 * sr, 1073741823.0));
    k.recentSpan = saturateInt64(3 * sr);
    k.clip = limits.clipThreshold;
    k.flatHigh = 0.8f * k.clip;
    k.ownClip = loopback && outLevel.load() >= static_cast<double>(k.clip);
    k.jumpMode = jumpDetector();
    k.scanning = toneMode && scan.scanned < n;
    k.sources = std::min(std::max(nch, fedChannels), MAXCH);
    k.quietFrom = levelQuietUntil;
    k.constant = blockConstant;
    return k;
}

// Pass 1 for channel c (plane a) and, when b is given, channel c + 1.
void Analysis::sumsPair(const float* a, const float* b, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                        std::int64_t end, bool energy) noexcept {
    const std::int64_t rawCap = ring.rawCap();
    const bool rawOk = ring.raw_ && rawCap > 0;
    const int count = b ? 2 : 1;
    const float* pl[2] = {a, b};
    for (int j = 0; j < count; ++j) {
        const std::int64_t ch = c + j;
        std::atomic<float>* rawPlane = (rawOk && ch < ring.nch()) ? ring.raw_.get() + ch * rawCap : nullptr;
        if (!rawPlane) continue;
        std::int64_t ri = floorMod(k.rawPos, rawCap);
        for (std::int64_t i = offset; i < end; ++i) {
            rawPlane[ri].store(pl[j][i], rlx);
            if (++ri == rawCap) ri = 0;
        }
    }
    if (energy) {
        // Summed sample by sample in order, so that equal blocks give equal sums.
        for (int j = 0; j < count; ++j) {
            double e = glitches.ch[c + j].blockEnergy;
            for (std::int64_t i = offset; i < end; ++i) {
                const double xd = pl[j][i];
                e += xd * xd;
            }
            glitches.ch[c + j].blockEnergy = e;
        }
    }
    if (!b) b = a;  // the second lane runs idle on a copy and is not stored
    const std::int64_t c2 = count == 2 ? c + 1 : c;
    ToneWindow::Channel& tA = tone.ch[c];
    ToneWindow::Channel& tB = tone.ch[c2];
    double bSumA = tA.bkSum, wPowA = tA.winPow, wSumA = tA.winSum;
    double bSumB = tB.bkSum, wPowB = tB.winPow, wSumB = tB.winSum;
    float bLoA = tA.bkLo, bHiA = tA.bkHi, wPeakA = tA.winPeak, wSlewA = tA.winSlew;
    float bLoB = tB.bkLo, bHiB = tB.bkHi, wPeakB = tB.winPeak, wSlewB = tB.winSlew;
    double g1A = tA.gz1, g2A = tA.gz2, g1B = tB.gz1, g2B = tB.gz2;
    const double cfA = tA.coef, cfB = tB.coef;
    float x1A = glitches.ch[c].prev, x1B = glitches.ch[c2].prev;
    for (std::int64_t i = offset; i < end; ++i) {
        const float xa = a[i];
        const float xb = b[i];
        const double xda = xa, xdb = xb;
        const double qa = xda * xda, qb = xdb * xdb;
        bSumA += qa;
        bSumB += qb;
        wPowA += qa;
        wPowB += qb;
        wSumA += xda;
        wSumB += xdb;
        // A NaN never becomes an extreme: its comparisons are false.
        bLoA = xa < bLoA ? xa : bLoA;
        bLoB = xb < bLoB ? xb : bLoB;
        bHiA = xa > bHiA ? xa : bHiA;
        bHiB = xb > bHiB ? xb : bHiB;
        const float aa = std::fabs(xa), ab = std::fabs(xb);
        wPeakA = aa > wPeakA ? aa : wPeakA;
        wPeakB = ab > wPeakB ? ab : wPeakB;
        const float sa = std::fabs(xa - x1A), sb = std::fabs(xb - x1B);
        wSlewA = sa > wSlewA ? sa : wSlewA;
        wSlewB = sb > wSlewB ? sb : wSlewB;
        const double ta = cfA * g1A + xda - g2A;
        const double tb = cfB * g1B + xdb - g2B;
        g2A = g1A;
        g1A = ta;
        g2B = g1B;
        g1B = tb;
        x1A = xa;
        x1B = xb;
    }
    tA.bkSum = bSumA;
    tA.winPow = wPowA;
    tA.winSum = wSumA;
    tA.bkLo = bLoA;
    tA.bkHi = bHiA;
    tA.winPeak = wPeakA;
    tA.winSlew = wSlewA;
    tA.gz1 = g1A;
    tA.gz2 = g2A;
    if (count == 2) {
        tB.bkSum = bSumB;
        tB.winPow = wPowB;
        tB.winSum = wSumB;
        tB.bkLo = bLoB;
        tB.bkHi = bHiB;
        tB.winPeak = wPeakB;
        tB.winSlew = wSlewB;
        tB.gz1 = g1B;
        tB.gz2 = g2B;
    }
}

void Analysis::processChunk(const float* const* planes, const BlockConsts& k, std::int64_t offset,
                            std::int64_t len) noexcept {
    const std::int64_t end = offset + len;

    // ---- Pass 1: raw samples, envelope and window sums, the tone filter.
    // Two channels at a time, so that their filter recursions overlap.
    const bool energy = repeatCheck();
    for (std::int64_t c = 0; c < k.n;) {
        const float* pa = planes ? planes[c] : nullptr;
        const float* pb = (planes && c + 1 < k.n) ? planes[c + 1] : nullptr;
        if (pa && pb) {
            sumsPair(pa, pb, c, k, offset, end, energy);
            c += 2;
        } else {
            if (pa) sumsPair(pa, nullptr, c, k, offset, end, energy);
            c += 1;
        }
    }

    const ReturningPulse::Clock clock{sr, hostPerSec.load(), blockStart, blockHal, sameDevice};
    for (std::int64_t c = 0; c < k.n; ++c) {
        const float* plane = planes ? planes[c] : nullptr;
        if (!plane) continue;
        // ---- Pass 2: bit-depth evidence on every fourth sample of the block.
        bitDepth.feed(c, plane, offset, end);
        // ---- Pass 3: clips, silent runs and the glitch detectors.
        detectChunk(plane, c, k, offset, end);
        // ---- Pass 4: the returning test pulse.
        if (latencyCheck) pulse.feed(c, plane, k.pos, k.settled, offset, end, clock, readings[c]);
        // ---- Pass 5: the routing scan, one bank of filters on the scanned channel.
        if (k.scanning && c == scan.scanned) scan.feed(plane, k.sources, offset, end);
        const Glitches::Channel& g = glitches.ch[c];
        if (g.glitchWait > 0 || g.jumpInWin) glitches.anyJumpInWin = true;
    }
}

} // namespace qv
