#include "analysis/routing_scan.h"

#include <cmath>
#include <numbers>

#include "audio/tone.h"
#include "whole_numbers.h"

namespace qv {

void RoutingScan::tune(double sr) noexcept {
    for (std::int64_t m = 0; m < MAXCH; ++m) coef[m] = 2 * std::cos(2 * std::numbers::pi * Tone::hz(m, sr) / sr);
}

void RoutingScan::clear() noexcept {
    for (std::int64_t m = 0; m < MAXCH; ++m) s1[m] = s2[m] = 0;
}

void RoutingScan::feed(const float* plane, std::int64_t sources, std::int64_t offset, std::int64_t end) noexcept {
    // Eight filters at a time: their recursions are independent.
    std::int64_t m = 0;
    for (; m + 8 <= sources; m += 8) {
        double sc[8], a[8], b[8];
        for (int j = 0; j < 8; ++j) {
            sc[j] = coef[m + j];
            a[j] = s1[m + j];
            b[j] = s2[m + j];
        }
        for (std::int64_t i = offset; i < end; ++i) {
            const double x = plane[i];
            for (int j = 0; j < 8; ++j) {
                const double t = sc[j] * a[j] + x - b[j];
                b[j] = a[j];
                a[j] = t;
            }
        }
        for (int j = 0; j < 8; ++j) {
            s1[m + j] = a[j];
            s2[m + j] = b[j];
        }
    }
    for (; m < sources; ++m) {
        const double sc = coef[m];
        double a = s1[m];
        double b = s2[m];
        for (std::int64_t i = offset; i < end; ++i) {
            const double t = sc * a + static_cast<double>(plane[i]) - b;
            b = a;
            a = t;
        }
        s1[m] = a;
        s2[m] = b;
    }
}

std::int64_t RoutingScan::strongest(std::int64_t sources, double sr, std::int64_t window) const noexcept {
    const double N = static_cast<double>(window);
    std::int64_t best = -1;
    double bestAmp = -1;
    for (std::int64_t m = 0; m < sources; ++m) {
        const double wm = twoPi * Tone::hz(m, sr) / sr;
        const double a = std::sin(wm) * s2[m];
        const double b = s1[m] - std::cos(wm) * s2[m];
        const double amp = 2 * std::sqrt(a * a + b * b) / N;
        if (amp > bestAmp) {
            bestAmp = amp;
            best = m;
        }
    }
    return (best >= 0 && bestAmp > std::pow(10.0, -70.0 / 20)) ? best : -1;
}

} // namespace qv
