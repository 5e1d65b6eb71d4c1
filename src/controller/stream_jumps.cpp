// A jump of the whole input stream: where it began, whether the stream
// shifted in time (from the phases of the test tones) and where the fault lies.
#include "controller/controller.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "findings/c_format.h"
#include "saturate.h"

namespace qv {

namespace {

struct Fit {
    double r = 0;
    double phi = 0;
};

// x(u) ≈ A sin θ + B cos θ with θ = ω (u − c), by least squares; none when
// the window is degenerate or carries no tone.
std::optional<Fit> fitTone(const std::vector<float>& x, std::int64_t from, std::int64_t c, double w) {
    double ss = 0, cc = 0, sc = 0, xs = 0, xc = 0;
    // sin θ and cos θ turned by ω per sample from the window's first θ.
    const double th0 = w * static_cast<double>(from - c);
    double s = std::sin(th0), co = std::cos(th0);
    const double sw = std::sin(w), cw = std::cos(w);
    for (const float xv : x) {
        const double v = xv;
        ss += s * s;
        cc += co * co;
        sc += s * co;
        xs += v * s;
        xc += v * co;
        const double ns = s * cw + co * sw;
        co = co * cw - s * sw;
        s = ns;
    }
    const double det = ss * cc - sc * sc;
    if (!(std::fabs(det) > 1e-9)) return std::nullopt;
    const double A = (cc * xs - sc * xc) / det;
    const double B = (ss * xc - sc * xs) / det;
    const double R = std::sqrt(A * A + B * B);
    if (!(R > 1e-6)) return std::nullopt;
    return Fit{R, std::atan2(-A, B)};
}

std::string plusSigned(std::int64_t v) { return (v > 0 ? "+" : "") + decimal(v); }

struct Pair {
    double w, dphi;
};

// The k from 1 − half to half with the highest Σ cos(Δφ − ω k) over the pairs,
// and that score; the lowest k among scores equal to rounding. The cosines are
// the real parts of phasors turned by −ω per step, four pairs at a time
// (padded with phasors of zero, which add nothing).
// An AVX2 clone where the processor has it. The thread sanitizer cannot run
// ifunc resolvers (they run before its runtime starts), so it gets one body.
#if defined(__SANITIZE_THREAD__)
#define QV_AVX2_CLONES
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_AVX2_CLONES
#endif
#endif
#ifndef QV_AVX2_CLONES
#define QV_AVX2_CLONES __attribute__((target_clones("avx2", "default")))
#endif

QV_AVX2_CLONES
std::pair<std::int64_t, double> bestShift(const std::vector<Pair>& pairs, std::int64_t half) {
    using Lanes = double __attribute__((vector_size(32)));
    // At most one pair per channel of the 64.
    constexpr std::size_t maxGroups = 16;
    const std::size_t groups = std::min<std::size_t>((pairs.size() + 3) / 4, maxGroups);
    Lanes re[maxGroups], im[maxGroups], tr[maxGroups], ti[maxGroups];
    for (std::size_t g = 0; g < groups; ++g) {
        for (std::size_t j = 0; j < 4; ++j) {
            const std::size_t i = 4 * g + j;
            const bool real = i < pairs.size();
            const double start = real ? pairs[i].dphi - pairs[i].w * static_cast<double>(1 - half) : 0;
            re[g][j] = real ? std::cos(start) : 0;
            im[g][j] = real ? std::sin(start) : 0;
            tr[g][j] = real ? std::cos(pairs[i].w) : 1;
            ti[g][j] = real ? -std::sin(pairs[i].w) : 0;
        }
    }
    std::int64_t best = 0;
    double bestScore = -1;
    for (std::int64_t k = 1 - half; k <= half; ++k) {
        Lanes part = {0, 0, 0, 0};
        for (std::size_t g = 0; g < groups; ++g) {
            part += re[g];
            const Lanes r = re[g] * tr[g] - im[g] * ti[g];
            im[g] = re[g] * ti[g] + im[g] * tr[g];
            re[g] = r;
        }
        const double score = (part[0] + part[1]) + (part[2] + part[3]);
        if (score > bestScore + 1e-9) {
            bestScore = score;
            best = k;
        }
    }
    return {best, bestScore};
}

}  // namespace

std::optional<std::int64_t> Controller::estimateShift(std::pair<std::int64_t, std::int64_t> before,
                                                      std::pair<std::int64_t, std::int64_t> after, std::int64_t at,
                                                      std::int64_t) const {
    const Analysis& a = *analysis;
    if (a.fixedFrequency != 0) return std::nullopt;
    const auto [b0, b1] = before;
    if (b1 - b0 < 24 || after.second - after.first < 24) return std::nullopt;
    const Ring& ring = a.ring;
    const double sr = a.sr;
    const std::uint64_t carrying = a.carryingMask.load();
    // The analysis thread overwrites the oldest second in place while we copy,
    // up to one block ahead of what it has published (the slice gives 0 for
    // such samples). A copy counts only when its window was held before and,
    // with that block's room, still is after it.
    const std::int64_t room = std::max<std::int64_t>(a.maxBlock.load(), 0);
    const auto copy = [&ring, room](std::int64_t ch, std::int64_t from,
                                    std::int64_t length) -> std::optional<std::vector<float>> {
        if (!ring.holds(from, length)) return std::nullopt;
        std::vector<float> x = ring.slice(ch, from, length);
        if (!ring.holds(from, length) || ring.rawPos() + room - ring.rawCap() > from ||
            static_cast<std::int64_t>(x.size()) != length)
            return std::nullopt;
        return x;
    };
    // The before window is the same for every after window: fitted once.
    struct Before {
        std::int64_t k;
        double w;
        Fit fit;
    };
    std::vector<Before> fitted;
    for (std::int64_t k = 0; k < std::min<std::int64_t>(a.nch, 64); ++k) {
        if (!((carrying >> k) & 1u)) continue;
        const double f = a.toneFrequency(k);
        if (!(f > 0)) continue;
        const double w = 2 * std::numbers::pi * f / sr;
        const auto xb = copy(k, b0, b1 - b0);
        if (!xb) continue;
        if (const auto f1 = fitTone(*xb, b0, at, w)) fitted.push_back({k, w, *f1});
    }
    const auto solve = [&](std::int64_t a0, std::int64_t a1) -> std::optional<std::int64_t> {
        std::vector<Pair> pairs;
        std::int64_t tried = 0, mismatched = 0;
        for (const Before& b : fitted) {
            const auto xa = copy(b.k, a0, a1 - a0);
            if (!xa) continue;
            const auto f2 = fitTone(*xa, a0, at, b.w);
            if (!f2) continue;
            ++tried;
            if (std::fabs(f2->r / b.fit.r - 1) > 0.2) ++mismatched;
            else pairs.push_back({b.w, f2->phi - b.fit.phi});
        }
        if (pairs.size() < 3 || 2 * mismatched >= tried) return std::nullopt;
        const std::int64_t half = std::max<std::int64_t>(a.rasterPeriod(), 256) / 2;
        const auto [best, bestScore] = bestShift(pairs, half);
        if (bestScore / static_cast<double>(pairs.size()) > 0.9) return best;
        return std::nullopt;
    };
    const auto [a0, a1] = after;
    if (a1 - a0 < 140) return solve(a0, a1);
    const auto s1 = solve(a0, a0 + 60);
    if (!s1) return std::nullopt;
    const auto s2 = solve(a1 - 120, a1);
    if (s2 && *s1 == *s2) return s1;
    return std::nullopt;
}

std::string Controller::streamJumpWords(const std::vector<RawFinding>& findings, const RawFinding& top,
                                        bool blame) const {
    std::int64_t t0 = INT64_MAX;
    for (const RawFinding& r : findings) t0 = std::min(t0, r.sample);
    std::optional<std::int64_t> t1;
    for (const RawFinding& r : findings)
        if (r.sample > t0 + 24 && (!t1 || r.sample < *t1)) t1 = r.sample;
    const bool second = t1.has_value();
    const std::int64_t U = second ? *t1 - t0 : 0;
    // off: the place in its buffer, known when every finding at t0 agrees on it.
    bool known = false, agree = true;
    std::int64_t off = 0;
    for (const RawFinding& r : findings) {
        if (r.sample != t0) continue;
        const std::int64_t o = saturateInt64(r.aux);
        if (!known) off = o;
        else if (off != o) agree = false;
        known = true;
    }
    known = known && agree;
    const std::int64_t block = top.block;
    std::optional<std::string> where;
    if (known && block >= 1) {
        where = off != 0 ? decimal(off) + " samples into a " + decimal(block) + "-frame input buffer"
                          : "at the first sample of a " + decimal(block) + "-frame input buffer";
    }
    const bool atEnd = known && block >= 1 && second && std::llabs(off + U - block) < 5;

    std::optional<std::int64_t> W;
    if (!(second && U <= 39)) {
        const std::int64_t V = second ? std::min(t0 + 264, *t1 - 4) : t0 + 264;
        W = estimateShift({t0 - 256, t0 - 8}, {t0 + 4, V}, t0, block);
    }
    std::optional<std::int64_t> Z;
    if (second) Z = estimateShift({t0 - 256, t0 - 8}, {*t1 + 8, *t1 + 264}, t0, block);

    const std::string firstLine = formatC("the waveform jumped, largest %.3f on ch %d", top.value, top.channel + 1);
    const auto done = [&](std::vector<std::string> parts) {
        std::string out = firstLine;
        for (const std::string& p : parts) out += " \u2014 " + p;
        if (blame) out += " \u2014 below Quorvadel: the driver, the USB or the interface, not the cable";
        return out;
    };
    const auto withWhere = [&](std::vector<std::string> parts) {
        if (where) parts.push_back(*where);
        return parts;
    };
    const auto shift = [&](std::int64_t S) {
        std::string s = "the whole stream shifted " + plusSigned(S) + " samples";
        if (block < 1) return s;
        if (S % block == 0) {
            const std::int64_t n = std::llabs(S / block);
            s += n == 1 ? " (exactly one " + decimal(block) + "-frame buffer)"
                        : " (exactly " + decimal(n) + " buffers of " + decimal(block) + ")";
            return s;
        }
        const std::int64_t P = analysis->rasterPeriod();
        for (const std::int64_t x : {S - P, S + P}) {
            if (std::llabs(x) > P || x % block != 0) continue;
            const std::int64_t n = std::llabs(x / block);
            s += " (or " + plusSigned(x) + ", exactly " + decimal(n) + " buffer" + (n == 1 ? "" : "s") + " of " +
                 decimal(block) + ": the tones repeat every " + decimal(P) + " samples)";
            break;
        }
        return s;
    };
    const std::string notMeasured = "the whole stream jumped (its size could not be measured)";

    if (second) {
        if ((!W || *W == 0) && Z && *Z == 0) {
            std::vector<std::string> parts{decimal(U) + " samples of other audio, then the stream was back where it was"};
            parts = withWhere(parts);
            if (atEnd) parts.push_back("back at the end of that input buffer");
            return done(parts);
        }
        if (W && *W != 0) {
            std::vector<std::string> parts = withWhere({shift(*W)});
            if (Z && *Z == 0)
                parts.push_back(atEnd ? "back " + decimal(U) +
                                            " samples later, at the end of that input buffer: its tail came from elsewhere"
                                      : "back " + decimal(U) + " samples later: a stretch of other audio");
            return done(parts);
        }
        if (!W && Z && *Z != 0) return done(withWhere({shift(*Z)}));
        return done(withWhere({notMeasured}));
    }
    if (W && *W != 0) return done(withWhere({shift(*W)}));
    if (!W) return done(withWhere({notMeasured}));
    if (known && block >= 1 && off >= block - 48)
        return done({"values off from " + decimal(off) + " samples into a " + decimal(block) +
                     "-frame input buffer to its end, no lasting shift"});
    std::string out = firstLine + " \u2014 values off for a moment, no shift in time";
    if (where) out += " \u2014 " + *where;
    return out + " \u2014 corrupted samples: the link, the cable or the driver";
}

}  // namespace qv
