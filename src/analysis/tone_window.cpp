/*
 * Accumulates each channel's window sums, extremes and tone filter sample by sample, then turns
 * them into tone figures when the window closes. feed carries its state in the channel record, so
 * a window can come in pieces. At the close, measure reads the sums and restarts the filter, the
 * trackers smooth DC, level and drift across windows, and clearSums empties the window sums last.
 * trackPhase also queues a finding when the tone's phase slips.
 */
#include "analysis/tone_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/engine_math.h"
#include "analysis/kinds.h"
#include "whole_numbers.h"

namespace qv {

namespace {

// Into [-pi, pi]: fmod to (-2pi, 2pi), then one wrap.
inline double wrapPhase(double d) noexcept {
    // One wrap is enough because the remainder stays below 2pi in size: 3.5pi becomes 1.5pi, then
    // -0.5pi.
    d = std::fmod(d, twoPi);
    if (d > std::numbers::pi) d -= twoPi;
    if (d < -std::numbers::pi) d += twoPi;
    return d;
}

// Four channels side by side. Lane by lane the arithmetic is the scalar
// one, so every channel's sums come out as if added alone.
using v2f = float __attribute__((vector_size(8)));
using v4f = float __attribute__((vector_size(16)));
using v4i = std::int32_t __attribute__((vector_size(16)));
using v2d = double __attribute__((vector_size(16)));

// Clears the sign bit in each lane, so there is no branch and a NaN stays a NaN.
inline v4f absOf(v4f x) noexcept { return reinterpret_cast<v4f>(reinterpret_cast<v4i>(x) & 0x7fffffff); }
inline v2d lowPair(v4f x) noexcept { return __builtin_convertvector(__builtin_shufflevector(x, x, 0, 1), v2d); }
inline v2d highPair(v4f x) noexcept { return __builtin_convertvector(__builtin_shufflevector(x, x, 2, 3), v2d); }
inline v4f gather(const float* const* p, std::int64_t i) noexcept { return v4f{p[0][i], p[1][i], p[2][i], p[3][i]}; }

} // namespace

void ToneWindow::feed(const float* const* planes, const std::int64_t* chs, std::int64_t count, const float* prev,
                      std::int64_t offset, std::int64_t end) noexcept {
    if (count <= 2) {
        // Too few to fill the lanes: filter and sums in one loop.
        if (count > 0) sums<true>(planes, chs, count, prev, offset, end);
        return;
    }
    // Ten channels make filter groups of 8 and 2, then sum groups of 4, 4 and 2. Only the channel
    // list moves on with g; planes and prev are indexed by channel number and are passed whole.
    for (std::int64_t g = 0; g < count; g += 8) {
        filter(planes, chs + g, std::min<std::int64_t>(8, count - g), offset, end);
    }
    for (std::int64_t g = 0; g < count; g += 4) {
        sums<false>(planes, chs + g, std::min<std::int64_t>(4, count - g), prev, offset, end);
    }
}

// Lanes past count run idle on the first channel's plane and are not stored.
QV_SAMPLE_LOOP void ToneWindow::filter(const float* const* planes, const std::int64_t* chs, std::int64_t count, std::int64_t offset,
                        std::int64_t end) noexcept {
    const float* pl[8];
    double g1s[8], g2s[8], cfs[8];
    for (int j = 0; j < 8; ++j) {
        const std::int64_t c = chs[j < count ? j : 0];
        pl[j] = planes[c];
        g1s[j] = ch[c].gz1;
        g2s[j] = ch[c].gz2;
        cfs[j] = ch[c].coef;
    }
    v2d g1a{g1s[0], g1s[1]}, g1b{g1s[2], g1s[3]}, g1c{g1s[4], g1s[5]}, g1d{g1s[6], g1s[7]};
    v2d g2a{g2s[0], g2s[1]}, g2b{g2s[2], g2s[3]}, g2c{g2s[4], g2s[5]}, g2d{g2s[6], g2s[7]};
    const v2d cfa{cfs[0], cfs[1]}, cfb{cfs[2], cfs[3]}, cfc{cfs[4], cfs[5]}, cfd{cfs[6], cfs[7]};
    for (std::int64_t i = offset; i < end; ++i) {
        const v4f x0 = gather(pl, i), x1 = gather(pl + 4, i);
        // The next state is coef * newest + sample - older. Samples are widened to double first,
        // since rounding errors build up in a recursion over a long window.
        const v2d ta = cfa * g1a + lowPair(x0) - g2a;
        const v2d tb = cfb * g1b + highPair(x0) - g2b;
        const v2d tc = cfc * g1c + lowPair(x1) - g2c;
        const v2d td = cfd * g1d + highPair(x1) - g2d;
        g2a = g1a;
        g2b = g1b;
        g2c = g1c;
        g2d = g1d;
        g1a = ta;
        g1b = tb;
        g1c = tc;
        g1d = td;
    }
    const v2d* g1v[4] = {&g1a, &g1b, &g1c, &g1d};
    const v2d* g2v[4] = {&g2a, &g2b, &g2c, &g2d};
    for (int j = 0; j < count; ++j) {
        ch[chs[j]].gz1 = (*g1v[j / 2])[j % 2];
        ch[chs[j]].gz2 = (*g2v[j / 2])[j % 2];
    }
}

// With the filter, this loop handles at most two channels, since g1 and g2 hold only two lanes.
// Without it, the filter pass has already stored gz1 and gz2, and they must not be written here.
template <bool withFilter>
QV_SAMPLE_LOOP void ToneWindow::sums(const float* const* planes, const std::int64_t* chs, std::int64_t count, const float* prev,
                      std::int64_t offset, std::int64_t end) noexcept {
    const float* pl[4];
    double bs[4], wp[4], ws[4];
    float lo[4], hi[4], pk[4], sw[4], x1[4];
    for (int j = 0; j < 4; ++j) {
        const std::int64_t c = chs[j < count ? j : 0];
        const Channel& t = ch[c];
        pl[j] = planes[c];
        bs[j] = t.bkSum;
        wp[j] = t.winPow;
        ws[j] = t.winSum;
        lo[j] = t.bkLo;
        hi[j] = t.bkHi;
        pk[j] = t.winPeak;
        sw[j] = t.winSlew;
        // The first slew of this piece is taken against the sample before offset, so a jump on a
        // block boundary is not lost. The last sample is not stored here; the caller supplies it
        // as prev next time.
        x1[j] = prev[c];
    }
    // With the filter, only the first two lanes' filters run.
    v2d g1{ch[chs[0]].gz1, ch[chs[count > 1 ? 1 : 0]].gz1};
    v2d g2{ch[chs[0]].gz2, ch[chs[count > 1 ? 1 : 0]].gz2};
    const v2d cf{ch[chs[0]].coef, ch[chs[count > 1 ? 1 : 0]].coef};
    v2d bsL{bs[0], bs[1]}, bsH{bs[2], bs[3]}, wpL{wp[0], wp[1]}, wpH{wp[2], wp[3]};
    v2d wsL{ws[0], ws[1]}, wsH{ws[2], ws[3]};
    v4f vlo{lo[0], lo[1], lo[2], lo[3]}, vhi{hi[0], hi[1], hi[2], hi[3]};
    v4f vpk{pk[0], pk[1], pk[2], pk[3]}, vsw{sw[0], sw[1], sw[2], sw[3]};
    v4f vx1{x1[0], x1[1], x1[2], x1[3]};
    for (std::int64_t i = offset; i < end; ++i) {
        const v4f x = gather(pl, i);
        const v2d xl = lowPair(x), xh = highPair(x);
        const v2d ql = xl * xl, qh = xh * xh;
        if constexpr (withFilter) {
            const v2d t = cf * g1 + xl - g2;
            g2 = g1;
            g1 = t;
        }
        bsL += ql;
        bsH += qh;
        wpL += ql;
        wpH += qh;
        wsL += xl;
        wsH += xh;
        // A NaN never becomes an extreme: its comparisons are false.
        vlo = x < vlo ? x : vlo;
        vhi = x > vhi ? x : vhi;
        const v4f a = absOf(x);
        vpk = a > vpk ? a : vpk;
        const v4f sl = absOf(x - vx1);
        vsw = sl > vsw ? sl : vsw;
        vx1 = x;
    }
    for (int j = 0; j < count; ++j) {
        Channel& t = ch[chs[j]];
        // Doubles fit two to a vector, so channel 3 of a group sits in lane 1 of the high pair.
        t.bkSum = j < 2 ? bsL[j] : bsH[j - 2];
        t.winPow = j < 2 ? wpL[j] : wpH[j - 2];
        t.winSum = j < 2 ? wsL[j] : wsH[j - 2];
        t.bkLo = vlo[j];
        t.bkHi = vhi[j];
        t.winPeak = vpk[j];
        t.winSlew = vsw[j];
        if (withFilter && j < 2) {
            t.gz1 = g1[j];
            t.gz2 = g2[j];
        }
    }
}

// The filter state is left as it is, so tuning belongs right after measure has zeroed it;
// otherwise one window would mix two frequencies.
void ToneWindow::tune(std::int64_t c, double f, double sr) noexcept {
    Channel& t = ch[c];
    t.omega = twoPi * f / sr;
    t.coef = 2 * std::cos(t.omega);
    const double cw = std::cos(t.omega);
    // Near 0 Hz and half the sample rate sin² goes to zero; the floor caps the result at 1e6.
    t.invSin2 = static_cast<float>(1.0 / std::fmax(1e-6, 1.0 - cw * cw));
}

void ToneWindow::forgetTracking(std::int64_t c) noexcept {
    Channel& t = ch[c];
    t.phaseValid = false;
    t.ppmSmooth = 0;
    // Below -900 means no level yet, so smoothLevel takes the next value whole instead of blending
    // it in. devRms can keep its old value because devN = 0 makes the next calm window replace it.
    t.levelSmooth = -999;
    t.devN = 0;
    t.slipStage = 0;
    t.ppmHistN = 0;
}

// Needs the window's sums still in place, so it comes before clearSums. N is the window length in
// samples and must not be zero.
ToneWindow::Measure ToneWindow::measure(std::int64_t c, double N) noexcept {
    Channel& t = ch[c];
    const double sn = std::sin(t.omega);
    const double cs = std::cos(t.omega);
    const double re = t.gz1 - t.gz2 * cs;
    const double im = t.gz2 * sn;
    Measure m;
    m.phase = std::atan2(im, re);
    t.gz1 = t.gz2 = 0;
    m.A = 2 * std::sqrt(re * re + im * im) / N;
    m.ms = t.winPow / N;
    m.mean = t.winSum / N;
    // A sine of amplitude A has mean square A² / 2; what is left after taking off tone and DC is
    // the rest. With A = 1, mean 0 and ms = 0.5005 the rest is 0.0005, which gives 30 dB. Rounding
    // can push the rest to zero or below, so the floors keep the logarithm finite.
    const double P = m.A * m.A / 2;
    const double R = m.ms - P - m.mean * m.mean;
    m.S = 10 * std::log10(std::fmax(P, 1e-20) / std::fmax(R, 1e-20));
    return m;
}

void ToneWindow::trackDc(std::int64_t c, double mean, std::int64_t windows) noexcept {
    Channel& t = ch[c];
    // Window 1 has weight 1 and sets both stages to its mean, and the first stage is a plain
    // average up to window 50. From then on each window weighs 0.02. windows must be at least 1.
    const double cdc = 1.0 / static_cast<double>(std::min<std::int64_t>(windows, 50));
    t.dcFirst += (mean - t.dcFirst) * cdc;
    t.dcSmooth += (t.dcFirst - t.dcSmooth) * cdc;
}

double ToneWindow::smoothLevel(std::int64_t c, double raw) noexcept {
    double& s = ch[c].levelSmooth;
    s = s > -900 ? 0.9 * s + 0.1 * raw : raw;
    return s;
}

double ToneWindow::trackPhase(std::int64_t c, bool tracking, bool calm, double phase, double ppm, double f,
                              double T, std::int64_t slipFrom, FindingQueue& queue) noexcept {
    Channel& t = ch[c];
    // A break in tracking drops the stored phase and any half-seen slip, so the next tracked
    // window only stores its phase and compares nothing.
    if (!tracking) {
        t.phaseValid = false;
        t.slipStage = 0;
        return calm ? 0 : ppm;
    }
    if (t.phaseValid) {
        const double d = wrapPhase(phase - t.prevPhase);
        // Takes off the step the known drift predicts, leaving the unexpected part. At 10 ppm,
        // 1000 Hz and a 0.1 s window the prediction is 0.00628 rad.
        const double j = wrapPhase(t.ppmSmooth * (-1e-6) * twoPi * f * T + d);
        // omega is the phase of one sample, so the threshold is 0.3 samples, or more on a channel
        // whose calm windows already scatter.
        const double theta = std::fmax(0.3 * t.omega, 20 * t.devRms);
        bool drift = false;
        // A slip inside a window shows partly in that window's phase and partly in the next, so
        // stages 1 and 2 add two deviations. The third window decides: if quiet, the sum is
        // reported in samples; if not, it is dropped. Drift stays untouched until then.
        if (t.slipStage == 1) {
            t.slipAcc += j;
            t.slipStage = 2;
        } else if (t.slipStage == 0 && t.devN >= 12 && std::fabs(j) > theta) {
            t.slipStage = 1;
            t.slipAcc = j;
            t.slipAt = slipFrom;
        } else if (t.slipStage == 0) {
            // Deviations above a tenth of a sample are kept out, so that they cannot raise the
            // threshold meant to catch them.
            if (std::fabs(j) <= 0.1 * t.omega) {
                t.devRms = t.devN == 0 ? std::fabs(j) : std::sqrt(0.95 * t.devRms * t.devRms + 0.05 * j * j);
                t.devN = std::min(t.devN + 1, 1000);
            }
            drift = true;
        } else {
            if (std::fabs(j) <= theta) {
                RawFinding f2;
                f2.kind = kind::glitch;
                f2.channel = static_cast<std::int32_t>(c);
                f2.sample = t.slipAt;
                f2.value = std::fabs(t.slipAcc) / t.omega;
                f2.extra = theta / t.omega;
                f2.how = 2;
                f2.aux = t.slipAcc / t.omega;
                queue.push(f2);
            }
            t.slipStage = 0;
            drift = true;
        }
        if (drift) {
            // Phase step to frequency error to ppm: 0.00628 rad over 0.1 s is 0.01 Hz, and at 1000
            // Hz that is 10 ppm.
            const double r = d / (twoPi * T) / f * 1e6;
            t.ppmHist[t.ppmHistN % 3] = r;
            t.ppmHistN += 1;
            double filtered;
            const double* h = t.ppmHist;
            if (t.ppmHistN == 1) {
                filtered = r;
            } else if (t.ppmHistN == 2) {
                filtered = 0.5 * (h[0] + h[1]);
            } else {
                // The median of the last three values, so one outlier has no effect: 9, 30 and 10
                // give 10.
                filtered = std::max(std::min(h[0], h[1]), std::min(std::max(h[0], h[1]), h[2]));
            }
            // Zero stands for no drift value yet and takes the first one whole.
            t.ppmSmooth = t.ppmSmooth == 0 ? filtered : 0.9 * t.ppmSmooth + 0.1 * filtered;
            ppm = t.ppmSmooth;
        }
    }
    t.prevPhase = phase;
    t.phaseValid = true;
    return ppm;
}

void ToneWindow::clearSums(std::int64_t c) noexcept {
    Channel& t = ch[c];
    // The bk fields stay, since they belong to the envelope bucket and not to the window.
    t.winPow = t.winSum = 0;
    t.winPeak = t.winSlew = 0;
}

} // namespace qv
