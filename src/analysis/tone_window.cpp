#include "analysis/tone_window.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "analysis/kinds.h"
#include "whole_numbers.h"

namespace qv {

namespace {

// Into [-pi, pi]: fmod to (-2pi, 2pi), then one wrap.
inline double wrapPhase(double d) noexcept {
    d = std::fmod(d, twoPi);
    if (d > std::numbers::pi) d -= twoPi;
    if (d < -std::numbers::pi) d += twoPi;
    return d;
}

} // namespace

void ToneWindow::tune(std::int64_t c, double f, double sr) noexcept {
    Channel& t = ch[c];
    t.omega = twoPi * f / sr;
    t.coef = 2 * std::cos(t.omega);
    const double cw = std::cos(t.omega);
    t.invSin2 = static_cast<float>(1.0 / std::fmax(1e-6, 1.0 - cw * cw));
}

void ToneWindow::forgetTracking(std::int64_t c) noexcept {
    Channel& t = ch[c];
    t.phaseValid = false;
    t.ppmSmooth = 0;
    t.levelSmooth = -999;
    t.devN = 0;
    t.slipStage = 0;
    t.ppmHistN = 0;
}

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
    const double P = m.A * m.A / 2;
    const double R = m.ms - P - m.mean * m.mean;
    m.S = 10 * std::log10(std::fmax(P, 1e-20) / std::fmax(R, 1e-20));
    return m;
}

void ToneWindow::trackDc(std::int64_t c, double mean, std::int64_t windows) noexcept {
    Channel& t = ch[c];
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
    if (!tracking) {
        t.phaseValid = false;
        t.slipStage = 0;
        return calm ? 0 : ppm;
    }
    if (t.phaseValid) {
        const double d = wrapPhase(phase - t.prevPhase);
        const double j = wrapPhase(t.ppmSmooth * (-1e-6) * twoPi * f * T + d);
        const double theta = std::fmax(0.3 * t.omega, 20 * t.devRms);
        bool drift = false;
        if (t.slipStage == 1) {
            t.slipAcc += j;
            t.slipStage = 2;
        } else if (t.slipStage == 0 && t.devN >= 12 && std::fabs(j) > theta) {
            t.slipStage = 1;
            t.slipAcc = j;
            t.slipAt = slipFrom;
        } else if (t.slipStage == 0) {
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
                filtered = std::max(std::min(h[0], h[1]), std::min(std::max(h[0], h[1]), h[2]));
            }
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
    t.winPow = t.winSum = 0;
    t.winPeak = t.winSlew = 0;
}

} // namespace qv
