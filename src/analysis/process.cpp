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

// Pass 1, per channel: the raw samples into the ring and the block's energy.
void Analysis::storeRaw(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                        std::int64_t end, bool energy) noexcept {
    const std::int64_t rawCap = ring.rawCap();
    if (ring.raw_ && rawCap > 0 && c < ring.nch()) {
        std::atomic<float>* rawPlane = ring.raw_.get() + c * rawCap;
        std::int64_t ri = floorMod(k.rawPos, rawCap);
        // In plain runs up to the ring's end, then on from its start.
        for (std::int64_t i = offset; i < end;) {
            const std::int64_t n = std::min(end - i, rawCap - ri);
            for (std::int64_t j = 0; j < n; ++j) rawPlane[ri + j].store(plane[i + j], rlx);
            i += n;
            ri = ri + n == rawCap ? 0 : ri + n;
        }
        // The next chunk's stretch of the ring is fetched for writing while
        // the other passes run: the ring is too large to stay in the cache.
        for (std::int64_t b = 0; b < end - offset; b += 16) {
            __builtin_prefetch(rawPlane + floorMod(ri + b, rawCap), 1, 0);
        }
    }
    if (energy) {
        // Summed sample by sample in order, so that equal blocks give equal sums.
        double e = glitches.ch[c].blockEnergy;
        for (std::int64_t i = offset; i < end; ++i) {
            const double xd = plane[i];
            e += xd * xd;
        }
        glitches.ch[c].blockEnergy = e;
    }
}

void Analysis::processChunk(const float* const* planes, const BlockConsts& k, std::int64_t offset,
                            std::int64_t len) noexcept {
    const std::int64_t end = offset + len;
    if (!planes) return;
    std::int64_t fed[MAXCH];
    float prev[MAXCH];
    std::int64_t count = 0;
    for (std::int64_t c = 0; c < k.n; ++c) {
        if (!planes[c]) continue;
        fed[count++] = c;
        prev[c] = glitches.ch[c].prev;
    }
    // Eight channels at a time through all passes, while their samples are
    // still in the cache; findings still come in channel order.
    const bool energy = repeatCheck();
    const ReturningPulse::Clock clock{sr, hostPerSec.load(), blockStart, blockHal, sameDevice};
    for (std::int64_t g = 0; g < count; g += 8) {
        const std::int64_t m = std::min<std::int64_t>(8, count - g);
        // ---- Pass 1: raw samples, envelope and window sums, the tone filter.
        for (std::int64_t j = 0; j < m; ++j) storeRaw(planes[fed[g + j]], fed[g + j], k, offset, end, energy);
        tone.feed(planes, fed + g, m, prev, offset, end);
        for (std::int64_t j = 0; j < m; ++j) {
            const std::int64_t c = fed[g + j];
            const float* plane = planes[c];
            // ---- Pass 2: bit-depth evidence on every fourth sample of the block.
            bitDepth.feed(c, plane, offset, end);
            // ---- Pass 3: clips, silent runs and the glitch detectors.
            detectChunk(plane, c, k, offset, end);
            // ---- Pass 4: the returning test pulse.
            if (latencyCheck) pulse.feed(c, plane, k.pos, k.settled, offset, end, clock, readings[c]);
            // ---- Pass 5: the routing scan, one bank of filters on the scanned channel.
            if (k.scanning && c == scan.scanned) scan.feed(plane, k.sources, offset, end);
            const Glitches::Channel& gl = glitches.ch[c];
            if (gl.glitchWait > 0 || gl.jumpInWin) glitches.anyJumpInWin = true;
        }
    }
}

} // namespace qv
