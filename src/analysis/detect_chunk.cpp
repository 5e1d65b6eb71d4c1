// Clips, silent runs and glitches of one channel over a chunk: a quiet path
// that runs through samples with nothing under way, and the full rules for
// every sample that needs them.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "analysis/analysis.h"
#include "analysis/engine_math.h"
#include "analysis/kinds.h"

namespace qv {

namespace {

// The channel's rules for the length of the chunk.
struct Rules {
    float slew;
    float silent;
    bool jumpArmed;
    float jumpLimit;
    float pairLimit2;
    float invSin2;
    float coef;
    float dc;      // silence is also a run at the DC level
    float dcTerm;  // the DC's share of the residual
    bool armed;    // a quiet channel is looked at for silence
    bool canReport;
    float clip;
    bool jumpMode;
};

// What one sample's glitch test found.
struct Test {
    bool haveR = false;
    bool started = false;
    bool waitRuns = false;
    float r = 0;
    float q = 0;
    float startMag = 0;
    float waitMag = 0;
    std::int32_t startHow = 0;
};

// Bit for bit: the chunk's table stands in for the state only where it is the state.
inline bool same(float a, float b) noexcept {
    return std::bit_cast<std::uint32_t>(a) == std::bit_cast<std::uint32_t>(b);
}

// The squared residuals and the pair energies of n quiet samples.
struct Sums {
    double resid, pair;
};

// Eight running sums a side, one per lane: a fixed order, so that equal
// stretches give equal sums, and independent lanes, so that the loop
// vectorises without reordering a single addition.
QV_SAMPLE_LOOP Sums quietSums(const float* r, const float* q, std::int64_t n) noexcept {
    constexpr int lanes = 8;
    double s[lanes] = {}, p[lanes] = {};
    std::int64_t j = 0;
    for (; j + lanes <= n; j += lanes) {
        for (int l = 0; l < lanes; ++l) {
            const double x = r[j + l];
            s[l] += x * x;
            p[l] += q[j + l];
        }
    }
    for (int l = 0; j < n; ++j, ++l) {
        const double x = r[j];
        s[l] += x * x;
        p[l] += q[j];
    }
    return {((s[0] + s[1]) + (s[2] + s[3])) + ((s[4] + s[5]) + (s[6] + s[7])),
            ((p[0] + p[1]) + (p[2] + p[3])) + ((p[4] + p[5]) + (p[6] + p[7]))};
}

// One channel's clip, silence and glitch rules over a chunk, with the
// per-sample state in locals and written back by finish().
class ChunkDetector {
public:
    ChunkDetector(const float* plane, std::int64_t c, const BlockConsts& k, const Rules& u, Glitches::Channel& g,
                  Silence::Channel& s, Clipping::Channel& cl, const ReadingSlot& reading, FindingQueue& queue,
                  double sr, std::int32_t blockLen) noexcept
        : plane_(plane), c_(c), k_(k), u_(u), g_(g), s_(s), cl_(cl), reading_(reading), queue_(queue), sr_(sr),
          blockLen_(blockLen), x1(g.prev), x2(g.prev2), primed(g.primed), zeroRun(s.zeroRun),
          zeroExact(s.zeroExact), afterGap(s.afterGap), clipCount(cl.clipCount), flatTops(cl.flatTops),
          wait(g.glitchWait), val(g.glitchVal), residSum(g.residSum), residN(g.residN), r1(g.prevResid),
          pairSum(g.pairSum), full(g.glitchFull), jumpInWin(g.jumpInWin), postSum(g.postSum), postPair(g.postPair),
          postN(g.postN), pair(g.glitchPair) {}

    void run(std::int64_t offset, std::int64_t end) noexcept;
    void finish() noexcept;

private:
    static constexpr std::int64_t stretchLength = 64;
    static constexpr std::int64_t tableLength = 256;

    struct Tests {
        float c, dcTerm, invS2, clip, dc, sil, pl, jl, sl;
        // Clipped, silent, or a jump or step over its limit.
        std::int32_t needsRules(float x, float xp, float r, float q) const noexcept {
            const float ax = std::fabs(x);
            return !(ax < clip) | (ax < sil) | (std::fabs(x - dc) < sil) | (q > pl) | (std::fabs(r) > jl) |
                   (std::fabs(x - xp) > sl);
        }
    };

    bool quiet() const noexcept { return zeroRun == 0 && afterGap == 0 && wait == 0 && primed >= 2; }
    Tests tests() const noexcept;
    void prepare(const Tests& t, std::int64_t from, std::int64_t to) noexcept;
    void fromState(const Tests& t, std::int64_t i, std::int64_t n) noexcept;
    std::int64_t quietJumps(std::int64_t i, std::int64_t end) noexcept;
    std::int64_t quietSteps(std::int64_t i, std::int64_t end) noexcept;
    void sample(std::int64_t i) noexcept;
    void clipRule(float ax, std::int64_t p) noexcept;
    void silenceRule(float x, float ax, std::int64_t p) noexcept;
    Test glitchTest(float x) noexcept;
    void startEvent(const Test& t, std::int64_t i, std::int64_t p, float ax) noexcept;
    void followEvent(float waitMag, float ax) noexcept;
    void endEvent() noexcept;
    void push(std::int32_t kd, std::int64_t sample, double value, double extra) noexcept {
        queue_.push({.kind = kd, .channel = static_cast<std::int32_t>(c_), .sample = sample, .value = value,
                     .extra = extra});
    }

    const float* plane_;
    std::int64_t c_;
    const BlockConsts& k_;
    const Rules& u_;
    Glitches::Channel& g_;
    Silence::Channel& s_;
    Clipping::Channel& cl_;
    const ReadingSlot& reading_;
    FindingQueue& queue_;
    double sr_;
    std::int32_t blockLen_;

    float x1, x2;
    std::int32_t primed;
    std::int32_t zeroRun, zeroExact, afterGap;
    std::int32_t clipCount, flatTops;
    std::int32_t wait;
    float val;
    double residSum;
    std::int32_t residN;
    float r1;
    double pairSum;
    std::int32_t full;
    bool jumpInWin;
    double postSum, postPair;
    std::int32_t postN;
    float pair;

    // The residuals, pair energies and tests of plane samples from..to-1.
    struct {
        std::int64_t from = 0, to = 0;
        float r[tableLength];
        float q[tableLength];
        std::int32_t hit[tableLength];
    } table_;
    struct {
        float r[stretchLength];
        float q[stretchLength];
        std::int32_t hit[stretchLength];
    } stretch_;
};

void ChunkDetector::run(std::int64_t offset, std::int64_t end) noexcept {
    std::int64_t i = offset;
    while (i < end) {
        // Quiet state: nothing under way, so a sample that is neither clipped,
        // silent nor firing a test only shifts and adds to the residual sums.
        if (quiet()) {
            i = u_.jumpMode ? quietJumps(i, end) : quietSteps(i, end);
            if (i >= end) break;
        }
        sample(i);
        ++i;
    }
}

void ChunkDetector::finish() noexcept {
    g_.prev = x1;
    g_.prev2 = x2;
    g_.primed = static_cast<std::int8_t>(primed);
    s_.zeroRun = zeroRun;
    s_.zeroExact = zeroExact;
    s_.afterGap = afterGap;
    cl_.clipCount = clipCount;
    cl_.flatTops = flatTops;
    g_.glitchWait = wait;
    g_.glitchVal = val;
    g_.residSum = residSum;
    g_.residN = residN;
    g_.prevResid = r1;
    g_.pairSum = pairSum;
    g_.glitchFull = full;
    g_.jumpInWin = jumpInWin;
    g_.postSum = postSum;
    g_.postPair = postPair;
    g_.postN = postN;
    g_.glitchPair = pair;
}

// The jump rules' per-chunk constants; a test that does not apply gets a
// limit no sample passes (nothing is below 0).
ChunkDetector::Tests ChunkDetector::tests() const noexcept {
    constexpr float never = std::numeric_limits<float>::infinity();
    Tests t;
    t.c = u_.coef;
    t.dcTerm = u_.dcTerm;
    t.invS2 = u_.invSin2;
    t.clip = u_.clip;
    t.dc = u_.dc;
    t.sil = u_.armed ? u_.silent : 0.0f;
    t.pl = u_.jumpArmed ? u_.pairLimit2 : never;
    t.jl = u_.jumpArmed ? u_.jumpLimit : never;
    t.sl = u_.jumpArmed ? never : u_.slew;
    return t;
}

// Residuals, pair energies and tests of plane samples from..to-1 (from >= 3),
// each from the plane alone: r[j-1] is worked out again rather than read
// back, so that the branch-free loop vectorises and no iteration waits for
// another.
QV_SAMPLE_LOOP void ChunkDetector::prepare(const Tests& t, std::int64_t from, std::int64_t to) noexcept {
    const float* x = plane_;
    float* rb = table_.r - from;
    float* qb = table_.q - from;
    std::int32_t* hb = table_.hit - from;
    for (std::int64_t j = from; j < to; ++j) {
        const float r = x[j] - t.c * x[j - 1] + x[j - 2] - t.dcTerm;
        const float rp = x[j - 1] - t.c * x[j - 2] + x[j - 3] - t.dcTerm;
        const float q = (rp * t.c * r + (r * r + rp * rp)) * t.invS2;
        rb[j] = r;
        qb[j] = q;
        hb[j] = t.needsRules(x[j], x[j - 1], r, q);
    }
    table_.from = from;
    table_.to = to;
}

// A stretch of n samples from i whose first three reach back to the state
// (after a reset x1, x2 and r1 are not the plane's), into the stretch arrays.
void ChunkDetector::fromState(const Tests& t, std::int64_t i, std::int64_t n) noexcept {
    const float* xs = plane_ + i;
    float xm1 = x1, xm2 = x2, rm1 = r1;
    std::int64_t j = 0;
    for (; j < n && j < 3; ++j) {
        const float r = xs[j] - t.c * xm1 + xm2 - t.dcTerm;
        const float q = (rm1 * t.c * r + (r * r + rm1 * rm1)) * t.invS2;
        stretch_.r[j] = r;
        stretch_.q[j] = q;
        stretch_.hit[j] = t.needsRules(xs[j], xm1, r, q);
        xm2 = xm1;
        xm1 = xs[j];
        rm1 = r;
    }
    for (; j < n; ++j) {
        const float r = xs[j] - t.c * xs[j - 1] + xs[j - 2] - t.dcTerm;
        const float rp = xs[j - 1] - t.c * xs[j - 2] + xs[j - 3] - t.dcTerm;
        const float q = (rp * t.c * r + (r * r + rp * rp)) * t.invS2;
        stretch_.r[j] = r;
        stretch_.q[j] = q;
        stretch_.hit[j] = t.needsRules(xs[j], xs[j - 1], r, q);
    }
}

std::int64_t ChunkDetector::quietJumps(std::int64_t i, std::int64_t end) noexcept {
    // In stretches: residuals, pair energies and the tests come from the
    // chunk's table as far as it reaches (or, where the state is not the
    // plane's, are worked out for up to 64 samples), then the sums run up
    // to the first sample that needs the full rules.
    const Tests t = tests();
    bool stop = false;
    while (i < end && !stop) {
        std::int64_t n = std::min(stretchLength, end - i);
        const float* xs = plane_ + i;
        const float *rb, *qb;
        const std::int32_t* hb;
        if (i >= 3 && same(xs[-1], x1) && same(xs[-2], x2) &&
            same(xs[-1] - t.c * xs[-2] + xs[-3] - t.dcTerm, r1)) {
            if (i < table_.from || i >= table_.to) prepare(t, i, std::min(i + tableLength, end));
            n = std::min(end, table_.to) - i;  // as far as the table reaches
            rb = table_.r + (i - table_.from);
            qb = table_.q + (i - table_.from);
            hb = table_.hit + (i - table_.from);
        } else {
            // At the start of a block only the first three samples reach
            // back to the state; the table takes over from the fourth.
            if (i < 3) n = std::min(n, 3 - i);
            fromState(t, i, n);
            rb = stretch_.r;
            qb = stretch_.q;
            hb = stretch_.hit;
        }
        // The first sample that needs the rules, two tests at a time.
        std::int64_t f = 0;
        for (; f + 2 <= n; f += 2) {
            std::uint64_t w;
            std::memcpy(&w, hb + f, sizeof w);
            if (w != 0) break;
        }
        while (f < n && hb[f] == 0) ++f;
        // Samples before f only add to the residual sums.
        const Sums add = quietSums(rb, qb, f);
        residSum += add.resid;
        pairSum += add.pair;
        residN += static_cast<std::int32_t>(f);
        if (jumpInWin) {
            postSum += add.resid;
            postPair += add.pair;
            postN += static_cast<std::int32_t>(f);
        }
        if (f > 0) {
            x2 = f >= 2 ? xs[f - 2] : x1;
            x1 = xs[f - 1];
            r1 = rb[f - 1];
        }
        i += f;
        stop = f < n;
    }
    return i;
}

std::int64_t ChunkDetector::quietSteps(std::int64_t i, std::int64_t end) noexcept {
    for (; i < end; ++i) {
        const float x = plane_[i];
        const float ax = std::fabs(x);
        if (!(ax < u_.clip)) break;
        if (u_.armed && (ax < u_.silent || std::fabs(x - u_.dc) < u_.silent)) break;
        if (std::fabs(x - x1) > u_.slew) break;
        x2 = x1;
        x1 = x;
    }
    return i;
}

// The full per-sample rules for one sample.
void ChunkDetector::sample(std::int64_t i) noexcept {
    const float x = plane_[i];
    const std::int64_t p = k_.pos + i;
    const float ax = std::fabs(x);
    clipRule(ax, p);
    silenceRule(x, ax, p);
    const Test t = glitchTest(x);
    if (t.started) {
        startEvent(t, i, p, ax);
    } else if (t.waitRuns) {
        followEvent(t.waitMag, ax);
    }
    if (afterGap > 0) --afterGap;
    if (primed < 2) ++primed;
    x2 = x1;
    x1 = x;
    if (t.haveR) r1 = t.r;
}

void ChunkDetector::clipRule(float ax, std::int64_t p) noexcept {
    if (!(ax >= u_.clip)) return;
    if (std::fabs(x1) >= u_.clip) ++flatTops;
    if (clipCount <= 2) {
        ++clipCount;
        if (clipCount == 3 && k_.settled && !k_.ownClip) push(kind::clip, p, ax, 0);
    }
}

void ChunkDetector::silenceRule(float x, float ax, std::int64_t p) noexcept {
    if (!(zeroRun > 0 || u_.armed)) return;
    if (ax < u_.silent || std::fabs(x - u_.dc) < u_.silent) {
        if (zeroRun < k_.runCap) ++zeroRun;
        if (ax < 1e-7f && zeroExact < k_.runCap) ++zeroExact;
        if (zeroRun == k_.deadAfter && k_.settled) push(kind::dead, p - k_.deadAfter, 0, -2);
    } else if (zeroRun > 0) {
        if (zeroRun < k_.zeroMin || (zeroExact < zeroRun && zeroRun < k_.silenceMin)) {
            zeroRun = zeroExact = 0;
        } else {
            s_.gapInWin = true;
            if (zeroRun < k_.gapMax && k_.settled) {
                push(kind::gap, p - zeroRun, static_cast<double>(zeroRun) * 1000.0 / sr_, zeroRun);
            }
            afterGap = 64;
            zeroRun = zeroExact = 0;
        }
    }
}

Test ChunkDetector::glitchTest(float x) noexcept {
    Test t;
    const float step = std::fabs(x - x1);
    const bool free = zeroRun == 0 && afterGap == 0 && wait == 0;
    if (u_.jumpMode && primed >= 2) {
        t.r = x - u_.coef * x1 + x2 - u_.dcTerm;
        t.q = (r1 * u_.coef * t.r + (t.r * t.r + r1 * r1)) * u_.invSin2;
        t.haveR = true;
        const float ar = std::fabs(t.r);
        if (u_.jumpArmed) {
            if ((t.q > u_.pairLimit2 || ar > u_.jumpLimit) && free && u_.canReport) {
                t.started = true;
                t.startMag = ar;
                t.startHow = 1;
            }
        } else if (step > u_.slew && free && u_.canReport) {
            t.started = true;
            t.startMag = step;
        }
        if (!t.started) {
            if (wait > 0) {
                t.waitRuns = true;
                t.waitMag = u_.jumpArmed ? ar : step;
                if (t.q > 0) pair = fmaxF(pair, std::sqrt(t.q));
            } else {
                const double rd = t.r;
                ++residN;
                residSum += rd * rd;
                pairSum += t.q;
                if (jumpInWin) {
                    ++postN;
                    postSum += rd * rd;
                    postPair += t.q;
                }
            }
        }
    } else if (u_.jumpMode && u_.jumpArmed) {
        // not primed: only the look-after goes on
        if (wait > 0) t.waitRuns = true;
    } else if (step > u_.slew && free) {
        if (u_.canReport) {
            t.started = true;
            t.startMag = step;
        }
    } else if (wait > 0) {
        t.waitRuns = true;
        t.waitMag = step;
    }
    return t;
}

void ChunkDetector::startEvent(const Test& t, std::int64_t i, std::int64_t p, float ax) noexcept {
    g_.glitchAt = p;
    g_.glitchOff = static_cast<std::int32_t>(i);
    val = t.startMag;
    g_.glitchHow = t.startHow;
    full = (ax >= u_.clip) + (std::fabs(x1) >= u_.clip) + (std::fabs(x2) >= u_.clip);
    pair = t.q > 0 ? std::sqrt(t.q) : 0.0f;
    if (g_.reportsInWin >= 2) {
        g_.glitchCapped = true;
    } else {
        ++g_.reportsInWin;
        g_.glitchCapped = false;
    }
    wait = 31;
    afterGap = 0;
}

void ChunkDetector::followEvent(float waitMag, float ax) noexcept {
    val = fmaxF(val, waitMag);
    if (ax >= u_.clip) ++full;
    if (--wait == 0) endEvent();
}

// The event ends at this sample: dropped when silence or clipping explains
// it, looked at once more while a run of silence is under way, else reported.
void ChunkDetector::endEvent() noexcept {
    bool drop = false, retry = false;
    if (zeroRun >= k_.zeroMin && (zeroExact >= zeroRun || zeroRun >= k_.silenceMin || afterGap > 0)) {
        drop = true;
    } else if (zeroRun < k_.zeroMin && afterGap > 0) {
        drop = true;
    } else if (zeroRun > 0) {
        retry = true;
    } else if (g_.glitchHow == 1 && full >= 1) {
        // taken for clipping
        const float peak = static_cast<float>(reading_.peak.load());
        drop = (peak >= k_.flatHigh && (full >= 2 || flatTops >= 1)) || (peak < k_.flatHigh && flatTops >= 4);
    }
    if (retry) {
        wait = 1;
        return;
    }
    afterGap = 64;
    if (drop) return;
    jumpInWin = true;
    if (g_.glitchCapped) {
        ++g_.moreInWin;
    } else {
        const bool jump = g_.glitchHow == 1;
        float v = val;
        if (jump && val < u_.jumpLimit) {
            const float tone = static_cast<float>(reading_.tone.load());
            v = std::min(tone <= 1e-9f ? 2e-9f : 2 * tone, pair);
        }
        RawFinding f;
        f.kind = kind::glitch;
        f.channel = static_cast<std::int32_t>(c_);
        f.sample = g_.glitchAt;
        f.value = v;
        f.extra = jump ? u_.jumpLimit : u_.slew;
        f.how = g_.glitchHow;
        f.aux = g_.glitchOff;
        f.block = blockLen_;
        queue_.push(f);
    }
    g_.glitchCapped = false;
}

} // namespace

void Analysis::detectChunk(const float* plane, std::int64_t c, const BlockConsts& k, std::int64_t offset,
                           std::int64_t end) noexcept {
    const Glitches::Channel& g = glitches.ch[c];
    const ToneWindow::Channel& t = tone.ch[c];
    Rules u;
    u.slew = g.slewLimit;
    u.silent = silence.ch[c].silentLevel;
    u.jumpArmed = g.jumpArmed;
    u.jumpLimit = g.jumpLimit;
    u.pairLimit2 = g.pairLimit2;
    u.invSin2 = t.invSin2;
    u.coef = static_cast<float>(t.coef);
    u.dc = loopback ? static_cast<float>(t.dcSmooth) : 0.0f;
    u.dcTerm = static_cast<float>((2.0 - t.coef) * t.dcSmooth);
    const Silence::Channel& s = silence.ch[c];
    const bool recent = k.constant ? s.prevActive : (k.pos - s.lastActive < k.recentSpan);
    u.armed = k.constant && k.pos >= k.quietFrom && s.prevActive;
    u.canReport = recent && k.settled;
    u.clip = k.clip;
    u.jumpMode = k.jumpMode;

    ChunkDetector d(plane, c, k, u, glitches.ch[c], silence.ch[c], clipping.ch[c], readings[c], queue, sr, blockLen);
    d.run(offset, end);
    d.finish();
}

} // namespace qv
