// Per-block detection: the entry of every block of input samples.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

#include "analysis/analysis.h"
#include "analysis/engine_math.h"
#include "analysis/kinds.h"
#include "audio/generator.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

namespace {

constexpr std::memory_order rlx = std::memory_order_relaxed;

// Distance of v from the nearest integer. Any rounding to nearest gives the
// same distance (a half is a half either way); |v| >= 2^51 is integral.
inline float gridDistance(double v) noexcept {
    constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52
    if (!(std::fabs(v) < 2251799813685248.0)) return 0.0f;  // also NaN
    const double r = (v + magic) - magic;
    return static_cast<float>(std::fabs(v - r));
}

} // namespace

// What process() computes once per block for every channel.
struct BlockConsts {
    std::int64_t pos;
    std::int64_t n;
    bool settled;
    std::int32_t zeroMin;
    std::int32_t silenceMin;
    std::int32_t deadAfter;
    std::int32_t runCap;
    std::int32_t gapMax;  // runs this long or longer give no gap finding
    std::int64_t recentSpan;
    float clip;
    float flatHigh;
    bool ownClip;
    bool jumpMode;
    bool scanning;
    std::int64_t sources;
    std::int64_t quietFrom;
    std::int64_t rawPos;
    bool constant;  // constantSignal, taken once per block
};

void Analysis::process(const float* const* planes, std::int64_t channelCount, std::int64_t frameCount,
                       std::uint64_t hostTime, std::uint64_t entry, std::int64_t gap, std::int64_t lost,
                       std::uint64_t gapTook) noexcept {
    if (!running.load()) return;
    if (gap == 0 && frameCount < 1 && lost < 1) return;

    if (const std::uint32_t ms = stallMs.exchange(0); ms != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    }
    // Everything the controls may change is taken here, once, so that no
    // block runs with two versions of it.
    blockConstant = constantSignal.load();
    if (limitsEpoch.load(std::memory_order_acquire) != limitsEpochSeen) takeLimits();
    if (levelEpoch.load(std::memory_order_acquire) != levelEpochSeen) applyLevelChange();

    blocks.store(blocks.load() + 1);
    if (firstHost != 0) {
        const double elapsed = static_cast<double>(platform::hostDiff(hostTime, firstHost)) / hostPerSec.load();
        if (elapsed > 1) measuredRate.store(static_cast<double>(frames.load()) / elapsed);
    } else {
        firstHost = hostTime;
    }

    const std::int64_t n = std::max<std::int64_t>(0, std::min(nch, channelCount));

    if (gap != 0) {
        if (pos.load() > settleEnd) {
            RawFinding f;
            f.kind = kind::dropout;
            f.channel = -1;
            f.sample = pos.load();
            f.value = static_cast<double>(gap < 0 ? -gap : gap) * 1000.0 / sr;
            f.extra = static_cast<double>(gap);
            f.aux = static_cast<double>(gapTook);
            queue.push(f);
        }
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
    if (frameCount < 1) {
        queue.flush();
        return;
    }

    const std::int64_t p0 = pos.load();
    minBlock.store(std::min(minBlock.load(), frameCount));
    maxBlock.store(std::max(maxBlock.load(), frameCount));
    blockLen = static_cast<std::int32_t>(std::min<std::int64_t>(frameCount, INT32_MAX));
    blockStart = p0;
    blockHal = hostTime;
    publishAnchor(hostTime, p0);

    if (latencyCheck) {
        blockAnchors(hostTime, entry);
    } else {
        anchorCount = 0;
    }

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
    k.scanning = toneMode && scanCh < n;
    k.sources = std::min(std::max(nch, fedChannels), MAXCH);
    k.quietFrom = levelQuietUntil;
    k.constant = blockConstant;
    for (std::int64_t c = 0; c < n; ++c) blockEnergy[c] = 0;

    ring.claimRaw(ring.rawPos() + frameCount);
    const std::int64_t bucket = ring.bucket();
    std::int64_t offset = 0;
    while (offset < frameCount) {
        const std::int64_t len = std::min({bucket - bkN, frameCount - offset, window - winN});
        k.rawPos = ring.rawPos() + offset;
        processChunk(planes, k, offset, len);
        bkN += len;
        winN += len;
        if (bkN >= bucket) closeBucket(n);
        if (winN >= window) {
            winN = 0;
            closeWindow(n, p0 + offset + len);
        }
        offset += len;
    }

    if (repeatCheck() && n > 0) {
        for (std::int64_t c = 0; c < n; ++c) {
            const double E = blockEnergy[c];
            if (frameCount >= 17 && E > 1e-9) {
                // A replayed buffer; the first half second may hold a device's stale buffer.
                if (E == blockSum[c] && k.settled) {
                    RawFinding f;
                    f.kind = kind::glitch;
                    f.channel = static_cast<std::int32_t>(c);
                    f.sample = p0;
                    f.value = 0;
                    f.extra = -1;
                    queue.push(f);
                }
                blockSum[c] = E;
            } else {
                blockSum[c] = -1;
            }
        }
    }

    ring.skipRaw(frameCount);
    pos.store(p0 + frameCount);
    frames.store(frames.load() + frameCount);
    queue.flush();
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
            double e = blockEnergy[c + j];
            for (std::int64_t i = offset; i < end; ++i) {
                const double xd = pl[j][i];
                e += xd * xd;
            }
            blockEnergy[c + j] = e;
        }
    }
    if (!b) b = a;  // the second lane runs idle on a copy and is not stored
    const std::int64_t c2 = count == 2 ? c + 1 : c;
    double bSumA = bkSum[c], wPowA = winPow[c], wSumA = winSum[c];
    double bSumB = bkSum[c2], wPowB = winPow[c2], wSumB = winSum[c2];
    float bLoA = bkLo[c], bHiA = bkHi[c], wPeakA = winPeak[c], wSlewA = winSlew[c];
    float bLoB = bkLo[c2], bHiB = bkHi[c2], wPeakB = winPeak[c2], wSlewB = winSlew[c2];
    double g1A = gz1[c], g2A = gz2[c], g1B = gz1[c2], g2B = gz2[c2];
    const double cfA = coef[c], cfB = coef[c2];
    float x1A = prev[c], x1B = prev[c2];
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
    bkSum[c] = bSumA;
    winPow[c] = wPowA;
    winSum[c] = wSumA;
    bkLo[c] = bLoA;
    bkHi[c] = bHiA;
    winPeak[c] = wPeakA;
    winSlew[c] = wSlewA;
    gz1[c] = g1A;
    gz2[c] = g2A;
    if (count == 2) {
        bkSum[c2] = bSumB;
        winPow[c2] = wPowB;
        winSum[c2] = wSumB;
        bkLo[c2] = bLoB;
        bkHi[c2] = bHiB;
        winPeak[c2] = wPeakB;
        winSlew[c2] = wSlewB;
        gz1[c2] = g1B;
        gz2[c2] = g2B;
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

    for (std::int64_t c = 0; c < k.n; ++c) {
        const float* plane = planes ? planes[c] : nullptr;
        if (!plane) continue;

        // ---- Pass 2: bit-depth evidence on every fourth sample of the block.
        {
            std::uint64_t spr = spread[c];
            float d16 = dev16[c], d20 = dev20[c], d24 = dev24[c];
            for (std::int64_t i = (offset + 3) & ~std::int64_t{3}; i < end; i += 4) {
                const float x = plane[i];
                std::uint32_t bits;
                std::memcpy(&bits, &x, sizeof bits);
                const std::uint64_t h = (static_cast<std::uint64_t>(bits) * 0x9E3779B97F4A7C15ull) >> 58;
                spr |= std::uint64_t{1} << h;
                const double xd = x;
                d16 = fmaxF(d16, gridDistance(xd * 32768.0));
                d20 = fmaxF(d20, gridDistance(xd * 524288.0));
                d24 = fmaxF(d24, gridDistance(xd * 8388608.0));
            }
            spread[c] = spr;
            dev16[c] = d16;
            dev20[c] = d20;
            dev24[c] = d24;
        }

        // ---- Pass 3: clips, silent runs and the glitch detectors.
        detectChunk(plane, c, k, offset, end);

        // ---- Pass 4: the returning test pulse.
        if (latencyCheck) {
            const std::int64_t L = Generator::pulseLength(sr);
            const std::int64_t span = std::min<std::int64_t>(4 * L, 400);
            float* pb = pulseBuf.get() + c * 1024;
            for (std::int64_t i = offset; i < end; ++i) {
                const float x = plane[i];
                const std::int64_t p = k.pos + i;
                const float ax = std::fabs(x);
                pb[floorMod(p, 1024)] = x;
                if (pulseHold[c] > 0) {
                    --pulseHold[c];
                } else if (k.settled) {
                    if (pState[c] == 0) {
                        if (ax > pulseThr[c]) {
                            pState[c] = 1;
                            pMax[c] = ax;
                            pStart[c] = pMaxAt[c] = p;
                        }
                    } else {
                        if (ax > pMax[c]) {
                            pMax[c] = ax;
                            pMaxAt[c] = p;
                        }
                        // A still rising pulse is given up past the span too.
                        if (ax < 0.25f * pMax[c] && pMaxAt[c] < p) {
                            pState[c] = 0;
                            measurePulse(c, p);
                        } else if (p - pStart[c] > span) {
                            pulseHold[c] = static_cast<std::int32_t>(L);
                            pState[c] = 0;
                        }
                    }
                }
            }
        }

        // ---- Pass 5: the routing scan, one bank of filters on the scanned channel.
        if (k.scanning && c == scanCh) {
            // Eight filters at a time: their recursions are independent.
            std::int64_t m = 0;
            for (; m + 8 <= k.sources; m += 8) {
                double sc[8], s1[8], s2[8];
                for (int j = 0; j < 8; ++j) {
                    sc[j] = scanCoef[m + j];
                    s1[j] = scanS1[m + j];
                    s2[j] = scanS2[m + j];
                }
                for (std::int64_t i = offset; i < end; ++i) {
                    const double x = plane[i];
                    for (int j = 0; j < 8; ++j) {
                        const double t = sc[j] * s1[j] + x - s2[j];
                        s2[j] = s1[j];
                        s1[j] = t;
                    }
                }
                for (int j = 0; j < 8; ++j) {
                    scanS1[m + j] = s1[j];
                    scanS2[m + j] = s2[j];
                }
            }
            for (; m < k.sources; ++m) {
                const double sc = scanCoef[m];
                double s1 = scanS1[m];
                double s2 = scanS2[m];
                for (std::int64_t i = offset; i < end; ++i) {
                    const double t = sc * s1 + static_cast<double>(plane[i]) - s2;
                    s2 = s1;
                    s1 = t;
                }
                scanS1[m] = s1;
                scanS2[m] = s2;
            }
        }

        if (glitchWait[c] > 0 || jumpInWin[c]) anyJumpInWin = true;
    }
}

void Analysis::detectChunk(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                           std::int64_t end) noexcept {
    float x1 = prev[c];
    float x2 = prev2[c];
    std::int32_t prm = primed[c];
    std::int32_t zRun = zeroRun[c];
    std::int32_t zExact = zeroExact[c];
    std::int32_t aGap = afterGap[c];
    std::int32_t clipN = clipCount[c];
    std::int32_t flats = flatTops[c];
    std::int32_t gWait = glitchWait[c];
    float gVal = glitchVal[c];
    double rSum = residSum[c];
    std::int32_t rN = residN[c];
    float r1 = prevResid[c];
    double pSum = pairSum[c];
    std::int32_t gFull = glitchFull[c];
    bool jInWin = jumpInWin[c];
    double pstSum = postSum[c];
    double pstPair = postPair[c];
    std::int32_t pstN = postN[c];
    float gPair = glitchPair[c];
    const float slew = slewLimit[c];
    const float sil = silentLevel[c];
    const bool jArmed = jumpArmed[c];
    const float jLimit = jumpLimit[c];
    const float pLim2 = pairLimit2[c];
    const float invS2 = invSin2[c];
    const float coefF = static_cast<float>(coef[c]);
    const float dc = loopback ? static_cast<float>(dcSmooth[c]) : 0.0f;
    const float dcTerm = static_cast<float>((2.0 - coef[c]) * dcSmooth[c]);
    const bool recent = k.constant ? prevActive[c] : (k.pos - lastActive[c] < k.recentSpan);
    const bool armed = k.constant && k.pos >= k.quietFrom && prevActive[c];
    const bool canReport = recent && k.settled;
    const float clip = k.clip;
    const bool jumpMode = k.jumpMode;

    auto push = [&](std::int32_t kd, std::int64_t sample, double value, double extra) {
        queue.push({.kind = kd, .channel = static_cast<std::int32_t>(c), .sample = sample, .value = value, .extra = extra});
    };

    // The full per-sample rules for one sample.
    auto slow = [&](std::int64_t i) {
        const float x = plane[i];
        const std::int64_t p = k.pos + i;
        const float ax = std::fabs(x);

        if (ax >= clip) {
            if (std::fabs(x1) >= clip) ++flats;
            if (clipN <= 2) {
                ++clipN;
                if (clipN == 3 && k.settled && !k.ownClip) push(kind::clip, p, ax, 0);
            }
        }

        if (zRun > 0 || armed) {
            if (ax < sil || std::fabs(x - dc) < sil) {
                if (zRun < k.runCap) ++zRun;
                if (ax < 1e-7f && zExact < k.runCap) ++zExact;
                if (zRun == k.deadAfter && k.settled) push(kind::dead, p - k.deadAfter, 0, -2);
            } else if (zRun > 0) {
                if (zRun < k.zeroMin || (zExact < zRun && zRun < k.silenceMin)) {
                    zRun = zExact = 0;
                } else {
                    gapInWin[c] = true;
                    if (zRun < k.gapMax && k.settled) {
                        push(kind::gap, p - zRun, static_cast<double>(zRun) * 1000.0 / sr, zRun);
                    }
                    aGap = 64;
                    zRun = zExact = 0;
                }
            }
        }

        const float step = std::fabs(x - x1);
        const bool free = zRun == 0 && aGap == 0 && gWait == 0;
        bool haveR = false, started = false, waitRuns = false;
        float r = 0, q = 0, startMag = 0, waitMag = 0;
        std::int32_t startHow = 0;
        if (jumpMode && prm >= 2) {
            r = x - coefF * x1 + x2 - dcTerm;
            q = (r1 * coefF * r + (r * r + r1 * r1)) * invS2;
            haveR = true;
            const float ar = std::fabs(r);
            if (jArmed) {
                if ((q > pLim2 || ar > jLimit) && free && canReport) {
                    started = true;
                    startMag = ar;
                    startHow = 1;
                }
            } else if (step > slew && free && canReport) {
                started = true;
                startMag = step;
            }
            if (!started) {
                if (gWait > 0) {
                    waitRuns = true;
                    waitMag = jArmed ? ar : step;
                    if (q > 0) gPair = fmaxF(gPair, std::sqrt(q));
                } else {
                    const double rd = r;
                    ++rN;
                    rSum += rd * rd;
                    pSum += q;
                    if (jInWin) {
                        ++pstN;
                        pstSum += rd * rd;
                        pstPair += q;
                    }
                }
            }
        } else if (jumpMode && jArmed) {
            // not primed: only the look-after goes on
            if (gWait > 0) waitRuns = true;
        } else if (step > slew && free) {
            if (canReport) {
                started = true;
                startMag = step;
            }
        } else if (gWait > 0) {
            waitRuns = true;
            waitMag = step;
        }

        if (started) {
            glitchAt[c] = p;
            glitchOff[c] = static_cast<std::int32_t>(i);
            gVal = startMag;
            glitchHow[c] = startHow;
            gFull = (ax >= clip) + (std::fabs(x1) >= clip) + (std::fabs(x2) >= clip);
            gPair = q > 0 ? std::sqrt(q) : 0.0f;
            if (reportsInWin[c] >= 2) {
                glitchCapped[c] = true;
            } else {
                ++reportsInWin[c];
                glitchCapped[c] = false;
            }
            gWait = 31;
            aGap = 0;
        } else if (waitRuns) {
            gVal = fmaxF(gVal, waitMag);
            if (ax >= clip) ++gFull;
            if (--gWait == 0) {
                // the event ends at this sample
                bool drop = false, retry = false;
                if (zRun >= k.zeroMin && (zExact >= zRun || zRun >= k.silenceMin || aGap > 0)) {
                    drop = true;
                } else if (zRun < k.zeroMin && aGap > 0) {
                    drop = true;
                } else if (zRun > 0) {
                    retry = true;
                } else if (glitchHow[c] == 1 && gFull >= 1) {
                    // taken for clipping
                    const float peak = static_cast<float>(readings[c].peak.load());
                    drop = (peak >= k.flatHigh && (gFull >= 2 || flats >= 1)) || (peak < k.flatHigh && flats >= 4);
                }
                if (retry) {
                    gWait = 1;
                } else if (drop) {
                    aGap = 64;
                } else {
                    jInWin = true;
                    aGap = 64;
                    if (glitchCapped[c]) {
                        ++moreInWin[c];
                    } else {
                        const bool jump = glitchHow[c] == 1;
                        float v = gVal;
                        if (jump && gVal < jLimit) {
                            const float tone = static_cast<float>(readings[c].tone.load());
                            v = std::min(tone <= 1e-9f ? 2e-9f : 2 * tone, gPair);
                        }
                        RawFinding f;
                        f.kind = kind::glitch;
                        f.channel = static_cast<std::int32_t>(c);
                        f.sample = glitchAt[c];
                        f.value = v;
                        f.extra = jump ? jLimit : slew;
                        f.how = glitchHow[c];
                        f.aux = glitchOff[c];
                        f.block = blockLen;
                        queue.push(f);
                    }
                    glitchCapped[c] = false;
                }
            }
        }
        if (aGap > 0) --aGap;
        if (prm < 2) ++prm;
        x2 = x1;
        x1 = x;
        if (haveR) r1 = r;
    };

    std::int64_t i = offset;
    while (i < end) {
        // Quiet state: nothing under way, so a sample that is neither clipped,
        // silent nor firing a test only shifts and adds to the residual sums.
        if (zRun == 0 && aGap == 0 && gWait == 0 && prm >= 2) {
            if (jumpMode) {
                // In stretches of 64: residuals and pair energies for the whole stretch
                // first (no branches, so the compiler vectorises them), then one
                // look for the first sample that needs the full rules.
                constexpr std::int64_t stretch = 64;
                float rb[stretch], qb[stretch];
                bool stop = false;
                while (i < end && !stop) {
                    const std::int64_t n = std::min(stretch, end - i);
                    const float* xs = plane + i;
                    float xm1 = x1, xm2 = x2, rm1 = r1;
                    // r[j] needs x[j-1], x[j-2]: the first two come from the state.
                    for (std::int64_t j = 0; j < n && j < 2; ++j) {
                        const float xj1 = j == 0 ? xm1 : xs[0];
                        const float xj2 = j == 0 ? xm2 : xm1;
                        rb[j] = xs[j] - coefF * xj1 + xj2 - dcTerm;
                    }
                    for (std::int64_t j = 2; j < n; ++j) rb[j] = xs[j] - coefF * xs[j - 1] + xs[j - 2] - dcTerm;
                    qb[0] = (rm1 * coefF * rb[0] + (rb[0] * rb[0] + rm1 * rm1)) * invS2;
                    for (std::int64_t j = 1; j < n; ++j) {
                        qb[j] = (rb[j - 1] * coefF * rb[j] + (rb[j] * rb[j] + rb[j - 1] * rb[j - 1])) * invS2;
                    }
                    std::int64_t f = n;
                    for (std::int64_t j = 0; j < n; ++j) {
                        const float x = xs[j];
                        const float ax = std::fabs(x);
                        const float xp = j == 0 ? xm1 : xs[j - 1];
                        const bool hit = !(ax < clip) || (armed && (ax < sil || std::fabs(x - dc) < sil)) ||
                                         (jArmed ? (qb[j] > pLim2 || std::fabs(rb[j]) > jLimit)
                                                 : (std::fabs(x - xp) > slew));
                        if (hit) {
                            f = j;
                            break;
                        }
                    }
                    // Samples before f only add to the residual sums.
                    double s0 = 0, s1 = 0, p0 = 0, p1 = 0;
                    std::int64_t j = 0;
                    for (; j + 1 < f; j += 2) {
                        const double ra = rb[j], rbb = rb[j + 1];
                        s0 += ra * ra;
                        s1 += rbb * rbb;
                        p0 += qb[j];
                        p1 += qb[j + 1];
                    }
                    if (j < f) {
                        const double ra = rb[j];
                        s0 += ra * ra;
                        p0 += qb[j];
                    }
                    rSum += s0 + s1;
                    pSum += p0 + p1;
                    rN += static_cast<std::int32_t>(f);
                    if (jInWin) {
                        pstSum += s0 + s1;
                        pstPair += p0 + p1;
                        pstN += static_cast<std::int32_t>(f);
                    }
                    if (f > 0) {
                        x1 = xs[f - 1];
                        x2 = f >= 2 ? xs[f - 2] : xm1;
                        r1 = rb[f - 1];
                    }
                    i += f;
                    stop = f < n;
                }
            } else {
                for (; i < end; ++i) {
                    const float x = plane[i];
                    const float ax = std::fabs(x);
                    if (!(ax < clip)) break;
                    if (armed && (ax < sil || std::fabs(x - dc) < sil)) break;
                    if (std::fabs(x - x1) > slew) break;
                    x2 = x1;
                    x1 = x;
                }
            }
            if (i >= end) break;
        }
        slow(i);
        ++i;
    }

    prev[c] = x1;
    prev2[c] = x2;
    primed[c] = static_cast<std::int8_t>(prm);
    zeroRun[c] = zRun;
    zeroExact[c] = zExact;
    afterGap[c] = aGap;
    clipCount[c] = clipN;
    flatTops[c] = flats;
    glitchWait[c] = gWait;
    glitchVal[c] = gVal;
    residSum[c] = rSum;
    residN[c] = rN;
    prevResid[c] = r1;
    pairSum[c] = pSum;
    glitchFull[c] = gFull;
    jumpInWin[c] = jInWin;
    postSum[c] = pstSum;
    postPair[c] = pstPair;
    postN[c] = pstN;
    glitchPair[c] = gPair;
}

void Analysis::blockAnchors(std::uint64_t hostTime, std::uint64_t entry) noexcept {
    const std::uint64_t lag = entry >= hostTime ? entry - hostTime : 0;
    lagCur = std::min(lagCur, lag);
    if (++lagBlocks >= 256) {
        lagPrev = lagCur;
        lagCur = UINT64_MAX;
        lagBlocks = 0;
    }
    anchorCount = anchors ? anchors->latest(anchorBuf.get()) : 0;
}

void Analysis::measurePulse(std::int64_t c, std::int64_t p) noexcept {
    const std::int64_t L = Generator::pulseLength(sr);
    const float* buf = pulseBuf.get() + c * 1024;
    auto mag = [&](std::int64_t at) { return static_cast<double>(std::fabs(buf[floorMod(at, 1024)])); };
    const double h = 0.5 * pMax[c];
    const std::int64_t top = pMaxAt[c];

    std::int64_t a = top - 1;
    for (std::int64_t steps = 0; mag(a) >= h; --a) {
        if (++steps > L) return;
    }
    const double tRise = static_cast<double>(a) + (h - mag(a)) / std::fmax(1e-12, mag(a + 1) - mag(a));

    std::int64_t f = top;
    for (std::int64_t steps = 0; f < p && mag(f + 1) >= h; ++f) {
        if (++steps > L) return;
    }
    const double tFall = static_cast<double>(f) + (mag(f) - h) / std::fmax(1e-12, mag(f) - mag(f + 1));

    const double width = tFall - tRise;
    const double Ld = static_cast<double>(L);
    if (!(width >= 0.25 * Ld && width <= 0.9 * Ld)) return;
    if (!(static_cast<double>(pMax[c]) > 10 * noiseRms[c])) return;

    const double hps = hostPerSec.load();
    const double centre = 0.5 * (tRise + tFall);
    // Host time of the centre, relative to the block's host time, in ticks.
    const double tcRel = (centre - static_cast<double>(blockStart)) / sr * hps;
    std::uint64_t g = std::min(lagCur, lagPrev);
    if (g == UINT64_MAX) g = 0;

    const PulseAnchor* match = nullptr;
    double rt = 0, hw = 0;
    for (std::int64_t i = 0; i < anchorCount; ++i) {
        const PulseAnchor& an = anchorBuf[i];
        if (an.hal == 0) continue;
        const double hwi = (tcRel + static_cast<double>(platform::hostDiff(blockHal, an.hal))) / hps * sr;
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

    const std::int64_t kN = latN[c];
    const std::int64_t slot = c * 8 + floorMod(kN, 8);
    latHist[slot] = rt;
    latHalHist[slot] = hw;
    latCountHist[slot] = centre - static_cast<double>(match->sample);
    latSign[slot] = buf[floorMod(top, 1024)] < 0 ? -1 : 1;
    const std::int64_t N = kN + 1;
    latN[c] = N;
    latAt[c] = saturateInt64(std::round(centre));
    lastPulseAmp[c] = pMax[c];
    pulseInWin[c] = true;

    const double rt8 = medianOfLast(latHist.get(), c, N, 8);
    const double hal3 = medianOfLast(latHalHist.get(), c, N, 3);
    const double cnt3 = medianOfLast(latCountHist.get(), c, N, 3);
    const double m = sameDevice ? cnt3 : hal3;
    ReadingSlot& rd = readings[c];
    double ref = rd.latencyRef.load();
    if (N > 3 && ref < 0) ref = m;
    std::int32_t polarity = 0;
    if (N >= 2) {
        const std::int64_t cnt = std::min<std::int64_t>(N, 8);
        std::int64_t neg = 0;
        for (std::int64_t i = 0; i < cnt; ++i) neg += latSign[c * 8 + floorMod(N - 1 - i, 8)] < 0;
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
    pulseHold[c] = saturateCast<std::int32_t>(sr * 0.5);
}

} // namespace qv
