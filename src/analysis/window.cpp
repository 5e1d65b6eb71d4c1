// Per-window measurement, the routing scan, references and window findings.
#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

#include "analysis/analysis.h"
#include "analysis/engine_math.h"
#include "saturate.h"
#include "analysis/kinds.h"
#include "audio/tone.h"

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

double Analysis::leakageCeiling(double ppm, double f) const noexcept {
    const double x = std::fabs(ppm) * 1e-6 * f / Tone::grid(sr);
    if (!(x >= 1e-6)) return 120;
    const double u = std::numbers::pi * x;
    const double sinc = std::sin(u) / u;
    const double q = 1 - sinc * sinc;
    return q >= 1e-12 ? -10 * std::log10(q) : 120;
}

void Analysis::closeWindow(std::int64_t count, std::int64_t end) noexcept {
    const std::int64_t w = windows.load() + 1;
    windows.store(w);
    const bool jumpAnywhere = anyJumpInWin;
    anyJumpInWin = false;
    const bool unsettled = jumpAnywhere || end < levelQuietUntil;
    const double N = static_cast<double>(window);
    const bool toneModes = toneMode || fixedFrequency > 0;
    const bool learnJump = loopback && smoothSlope && toneModes;
    const std::int32_t zeroMin = static_cast<std::int32_t>(std::max<std::int64_t>(2, limits.zeroSamples));
    const double T = N / sr;
    const std::int64_t recentSpan = saturateInt64(3 * sr);
    const double actThr = activeThreshold.load();

    for (std::int64_t k = 0; k < count; ++k) {
        ReadingSlot& rd = readings[k];

        // 3. tone
        const double sn = std::sin(omega[k]);
        const double cs = std::cos(omega[k]);
        const double re = gz1[k] - gz2[k] * cs;
        const double im = gz2[k] * sn;
        const double phase = std::atan2(im, re);
        gz1[k] = gz2[k] = 0;
        const double A = 2 * std::sqrt(re * re + im * im) / N;
        const double ms = winPow[k] / N;
        const double m = winSum[k] / N;
        const double P = A * A / 2;
        const double R = ms - P - m * m;
        const double S = 10 * std::log10(std::fmax(P, 1e-20) / std::fmax(R, 1e-20));

        // 4. DC
        const double cdc = 1.0 / static_cast<double>(std::min<std::int64_t>(w, 50));
        dcFirst[k] += (m - dcFirst[k]) * cdc;
        dcSmooth[k] += (dcFirst[k] - dcSmooth[k]) * cdc;

        // 5. disturbances
        const bool gapped = gapInWin[k] || zeroRun[k] >= zeroMin;
        const bool glitchy = jumpInWin[k] || glitchWait[k] > 0;
        const bool disturbed = glitchy || gapped || unsettled;
        gapInWin[k] = false;
        jumpInWin[k] = false;
        const std::int32_t flats = flatTops[k];
        flatTops[k] = 0;
        clipCount[k] = 0;

        // 6. residuals
        double W0 = 0, W1 = 0;
        if (residN[k] > 0) {
            W0 = std::sqrt(residSum[k] / residN[k]);
            W1 = std::sqrt(pairSum[k] / residN[k]);
        }
        const double nq = static_cast<double>(std::max<std::int32_t>(1, postN[k]));
        const double Q0 = std::sqrt(postSum[k] / nq);
        const double Q1 = std::sqrt(postPair[k] / nq);
        const std::int32_t pn = postN[k];  // tested before it is reset
        postSum[k] = postPair[k] = 0;
        postN[k] = 0;
        const bool noisy = learnJump && pn > 32 &&
            (Q0 > 0.5 * jumpLimit[k] || Q1 > 0.5 * std::sqrt(static_cast<double>(pairLimit2[k])) ||
             reportsInWin[k] + moreInWin[k] >= 6);
        if (noisy) {
            W0 = std::fmax(W0, Q0);
            W1 = std::fmax(W1, Q1);
        }

        // 7. glitches only counted
        if (!noisy && moreInWin[k] > 0) {
            RawFinding f;
            f.kind = kind::glitch;
            f.channel = static_cast<std::int32_t>(k);
            f.sample = end;
            f.value = moreInWin[k];
            f.how = 3;
            queue.push(f);
        }
        reportsInWin[k] = moreInWin[k] = 0;

        // 8.
        const double snr = disturbed ? rd.snr.load() : (toneModes ? S : 0.0);

        // 9.
        const double rms = std::sqrt(ms);
        const bool clipping = winPeak[k] >= limits.clipThreshold;
        const bool active = dB(rms) > actThr;
        residSum[k] = 0;
        residN[k] = 0;
        pairSum[k] = 0;

        // 10. jump-detector limits
        if (learnJump) {
            if (flats > 0) {
                jumpArmed[k] = false;
            } else if (gapped) {
                // nothing
            } else if ((!glitchy && !jumpAnywhere) || noisy) {
                const double L = leakageCeiling(rd.ppm.load(), toneHz(k));
                const bool clean = (active && A > 1e-9) ? S > std::min(L - 3, 12.0) : false;
                bool armedNow = false;
                if (clean || noisy) {
                    residRms[k] = residRms[k] == 0 ? W0 : std::fmax(W0, 0.8 * residRms[k] + 0.2 * W0);
                    pairRms[k] = pairRms[k] == 0 ? W1 : std::fmax(W1, 0.8 * pairRms[k] + 0.2 * W1);
                    armedNow = clean && residRms[k] > 0;
                }
                jumpArmed[k] = armedNow;
                jumpLimit[k] = static_cast<float>(std::fmax(A * limits.jumpFloor, residRms[k] * limits.jumpNoise));
                const double pl = std::fmax(A * limits.jumpFloor, pairRms[k] * limits.jumpNoise);
                pairLimit2[k] = static_cast<float>(pl * pl);
            }
        }

        // 11. held peak
        peakHold[k] = end < levelQuietUntil ? winPeak[k] : fmaxF(winPeak[k], 0.95f * peakHold[k]);

        // 12. noise outside pulses
        if (latencyCheck) {
            if (!pulseInWin[k]) noiseRms[k] = noiseRms[k] == 0 ? rms : 0.9 * noiseRms[k] + 0.1 * rms;
            pulseInWin[k] = false;
        }

        // 13. level
        double level = -999;
        if (active && levelCheck && !disturbed) {
            bool have = true;
            double raw;
            if (toneModes) {
                raw = dB(A);
                have = raw > actThr;
            } else {
                raw = dB(rms);
            }
            if (have) {
                levelSmooth[k] = levelSmooth[k] > -900 ? 0.9 * levelSmooth[k] + 0.1 * raw : raw;
                level = levelSmooth[k];
            }
        }

        // 14. bit depth
        std::int32_t bits;
        if (std::popcount(spread[k]) < 40) {
            bits = -1;
        } else if (dev16[k] < 0.002f) {
            bits = 16;
        } else if (dev20[k] < 0.002f) {
            bits = 20;
        } else if (dev24[k] < 0.002f) {
            bits = 24;
        } else {
            bits = 0;
        }
        dev16[k] = dev20[k] = dev24[k] = 0;
        spread[k] = 0;

        // 15. phase tracking, drift and slips
        double ppm = rd.ppm.load();
        const bool tracking = toneModes && A > 1e-4 && settleEnd < end && !disturbed && !jumpAnywhere;
        if (!tracking) {
            phaseValid[k] = false;
            slipStage[k] = 0;
            if (!disturbed && !jumpAnywhere) ppm = 0;
        } else {
            if (phaseValid[k]) {
                const double f = toneHz(k);
                const double d = wrapPhase(phase - prevPhase[k]);
                const double j = wrapPhase(ppmSmooth[k] * (-1e-6) * twoPi * f * T + d);
                const double theta = std::fmax(0.3 * omega[k], 20 * devRms[k]);
                bool drift = false;
                if (slipStage[k] == 1) {
                    slipAcc[k] += j;
                    slipStage[k] = 2;
                } else if (slipStage[k] == 0 && devN[k] >= 12 && std::fabs(j) > theta) {
                    slipStage[k] = 1;
                    slipAcc[k] = j;
                    slipAt[k] = end - window;
                } else if (slipStage[k] == 0) {
                    if (std::fabs(j) <= 0.1 * omega[k]) {
                        devRms[k] = devN[k] == 0 ? std::fabs(j)
                                                 : std::sqrt(0.95 * devRms[k] * devRms[k] + 0.05 * j * j);
                        devN[k] = std::min(devN[k] + 1, 1000);
                    }
                    drift = true;
                } else {
                    if (std::fabs(j) <= theta) {
                        RawFinding f2;
                        f2.kind = kind::glitch;
                        f2.channel = static_cast<std::int32_t>(k);
                        f2.sample = slipAt[k];
                        f2.value = std::fabs(slipAcc[k]) / omega[k];
                        f2.extra = theta / omega[k];
                        f2.how = 2;
                        f2.aux = slipAcc[k] / omega[k];
                        queue.push(f2);
                    }
                    slipStage[k] = 0;
                    drift = true;
                }
                if (drift) {
                    const double r = d / (twoPi * T) / f * 1e6;
                    ppmHist[3 * k + ppmHistN[k] % 3] = r;
                    ppmHistN[k] += 1;
                    double filtered;
                    const double* h = &ppmHist[3 * k];
                    if (ppmHistN[k] == 1) {
                        filtered = r;
                    } else if (ppmHistN[k] == 2) {
                        filtered = 0.5 * (h[0] + h[1]);
                    } else {
                        filtered = std::max(std::min(h[0], h[1]), std::min(std::max(h[0], h[1]), h[2]));
                    }
                    ppmSmooth[k] = ppmSmooth[k] == 0 ? filtered : 0.9 * ppmSmooth[k] + 0.1 * filtered;
                    ppm = ppmSmooth[k];
                }
            }
            prevPhase[k] = phase;
            phaseValid[k] = true;
        }

        // 16. activity history
        justDropped[k] = prevActive[k] && !active;
        prevActive[k] = active;
        if (active) lastActive[k] = end;
        const bool recent = end - lastActive[k] < recentSpan;

        // 17. the reading, as one version
        rd.seq.beginWrite();
        rd.peak.store(winPeak[k]);
        rd.rms.store(rms);
        rd.tone.store(A);
        rd.snr.store(snr);
        rd.dc.store(dcSmooth[k]);
        rd.bits.store(bits);
        rd.ppm.store(ppm);
        rd.active.store(active);
        rd.recent.store(recent);
        rd.clipping.store(clipping);
        rd.held.store(peakHold[k]);
        rd.level.store(level);
        rd.reference.store(reference[k].load());
        rd.seq.endWrite();

        // 18. slope reference
        if (w > 3) {
            slewRef[k] = static_cast<float>(0.97 * slewRef[k] + 0.03 * winSlew[k]);
        } else if (w >= 2) {
            slewRef[k] = fmaxF(winSlew[k], slewRef[k]);
        } else {
            slewRef[k] = winSlew[k];
        }
        winPow[k] = winSum[k] = 0;
        winPeak[k] = winSlew[k] = 0;
    }

    // 19. masks
    std::uint64_t carrying = 0, armedBits = 0;
    for (std::int64_t k = 0; k < std::min<std::int64_t>(count, 64); ++k) {
        const bool act = readings[k].active.load();
        const std::uint64_t bit = std::uint64_t{1} << k;
        if (act) carrying |= bit;
        if (learnJump) {
            if (jumpArmed[k] && 0.5 * readings[k].tone.load() >= jumpLimit[k]) armedBits |= bit;
        } else if (act) {
            armedBits |= bit;
        }
    }
    carryingMask.store(carrying);
    armedMask.store(armedBits);

    // 20. device-wide steps
    routingStep(count);
    setLimits();
    majorityStep(count);
    referenceStep(count);
    windowFindings(count, end);
}

void Analysis::retune(std::int64_t k, std::int64_t m) noexcept {
    toneOf[k].store(m);
    omega[k] = twoPi * Tone::hz(m, sr) / sr;
    coef[k] = 2 * std::cos(omega[k]);
    const double cw = std::cos(omega[k]);
    invSin2[k] = static_cast<float>(1.0 / std::fmax(1 - cw * cw, 1e-6));
    phaseValid[k] = false;
    ppmSmooth[k] = 0;
    levelSmooth[k] = -999;
    residRms[k] = pairRms[k] = 0;
    jumpArmed[k] = false;
    devN[k] = 0;
    slipStage[k] = 0;
    ppmHistN[k] = 0;
}

void Analysis::routingStep(std::int64_t count) noexcept {
    const std::int64_t sources = std::min(std::max(nch, fedChannels), MAXCH);
    if (toneMode && scanCh < count) {
        const double N = static_cast<double>(window);
        std::int64_t best = -1;
        double bestAmp = -1;
        for (std::int64_t m = 0; m < sources; ++m) {
            const double wm = twoPi * Tone::hz(m, sr) / sr;
            const double a = std::sin(wm) * scanS2[m];
            const double b = scanS1[m] - std::cos(wm) * scanS2[m];
            const double amp = 2 * std::sqrt(a * a + b * b) / N;
            if (amp > bestAmp) {
                bestAmp = amp;
                best = m;
            }
        }
        const std::int64_t src = (best >= 0 && bestAmp > std::pow(10.0, -70.0 / 20)) ? best : -1;
        ReadingSlot& rs = readings[scanCh];
        rs.seq.beginWrite();
        rs.source.store(static_cast<std::int32_t>(src));
        rs.seq.endWrite();
        if (fixedFrequency == 0 && src >= 0 && toneOf[scanCh].load() != src) retune(scanCh, src);
    }
    scanCh = floorMod(scanCh + 1, std::max<std::int64_t>(count, 1));
    for (std::int64_t m = 0; m < MAXCH; ++m) scanS1[m] = scanS2[m] = 0;
}

void Analysis::majorityStep(std::int64_t count) noexcept {
    if (windows.load() <= 24) return;
    std::int64_t n24 = 0, n20 = 0, n16 = 0, n0 = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        if (!readings[k].active.load()) continue;
        const std::int32_t b = readings[k].bits.load();
        if (b < 0) continue;
        if (b == 24) ++n24;
        else if (b == 20) ++n20;
        else if (b == 16) ++n16;
        else ++n0;
    }
    const std::int64_t depth[4] = {0, 24, 20, 16};
    const std::int64_t counts[4] = {n0, n24, n20, n16};
    std::int32_t winner = -1;
    std::int64_t most = 0;
    for (int i = 0; i < 4; ++i) {
        // ties go to the later candidate
        if (counts[i] > 0 && counts[i] >= most) {
            most = counts[i];
            winner = static_cast<std::int32_t>(depth[i]);
        }
    }
    majorityBits.store(winner);
}

void Analysis::referenceStep(std::int64_t count) noexcept {
    if (!(loopback && levelCheck && !referenceManual.load() && windows.load() >= referenceDue.load())) return;
    refLock.lock();
    if (!referenceManual.load() && windows.load() >= referenceDue.load()) {
        const std::int64_t e = std::max<std::int64_t>(0, std::min(count, fedChannels));
        double* s = levelScratch.get();
        std::int64_t n = 0;
        for (std::int64_t k = 0; k < e; ++k) {
            const double lv = readings[k].level.load();
            if (!(lv > -900)) continue;
            std::int64_t j = n++;
            while (j > 0 && s[j - 1] > lv) {
                s[j] = s[j - 1];
                --j;
            }
            s[j] = lv;
        }
        if (n == 0) {
            referenceDue.store(referenceDue.load() + 12);
        } else {
            const double ref = n <= 2 ? s[n - 1] : (n % 2 == 1 ? s[n / 2] : 0.5 * (s[n / 2 - 1] + s[n / 2]));
            for (std::int64_t k = 0; k < e; ++k) reference[k].store(ref);
            referenceDue.store(INT64_MAX);
        }
    }
    refLock.unlock();
}

void Analysis::windowFindings(std::int64_t count, std::int64_t end) noexcept {
    const std::int64_t w = windows.load();
    const bool toneModes = toneMode || fixedFrequency > 0;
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
        if (loopback && m < e && justDropped[m] && settleEnd < end && constant) {
            push(kind::dead, lastActive[m], 0, -2);
        }
        if (loopback && m < e && end - lastActive[m] > silentSpan && w > 36) {
            push(kind::dead, lastActive[m], dB(r.rms), 0);
            continue;
        }
        if (latencyCheck && r.latency >= 0 && w > 48) {
            if (r.latencyRef >= 0 && std::fabs(r.latencyDelta) > latencyTolerance) {
                push(kind::latency, latAt[m], latHist[8 * m + floorMod(latN[m] - 1, 8)], r.latencyDelta);
            }
            if (r.polarity < 0) push(kind::polarity, latAt[m], -1, 0);
        }
        if (!r.active || w <= 48) continue;
        if (dcCheck && w > 72 && std::fabs(r.dc) > limits.dcMax) push(kind::dc, end, dB(std::fabs(r.dc)), r.dc);
        if (toneModes && r.tone > 1e-5 && r.snr < limits.snrMin && std::fabs(r.ppm) < limits.ppmMax) {
            const double L = leakageCeiling(r.ppm, toneHz(m));
            if (r.snr < L - 6 && dB(r.tone) - 3.01 - r.snr > -100) push(kind::noise, end, r.snr, 0);
        }
        if (r.hasLevel() && r.hasReference() && std::fabs(r.level - r.reference) > limits.levelTolerance) {
            push(kind::level, end, r.level - r.reference, r.reference);
        }
        if (std::fabs(r.ppm) > limits.ppmMax && !(r.source >= 0 && r.source != toneOf[m].load())) {
            push(kind::drift, end, r.ppm, 0);
        }
        if (toneMode && loopback && r.source >= 0 && r.source != m) push(kind::routing, end, r.source, 0);
        if (expect >= 0 && r.bits >= 0 &&
            ((r.bits == 16 && (expect == 0 || expect == 20 || expect == 24)) ||
             (r.bits == 20 && (expect == 0 || expect == 24)))) {
            push(kind::bits, end, r.bits, expect);
        }
    }
}

} // namespace qv
