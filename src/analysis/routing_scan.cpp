/*
 * Runs one two-pole resonator (Goertzel filter) per source tone over a channel's samples and reads
 * the amplitudes once at the window's end. The recursion state stays in s1 and s2 between calls,
 * so a window may arrive in several pieces. tune must have set coef before feed, and clear must
 * come between windows or the old samples count again.
 */
#include "analysis/routing_scan.h"

#include <cmath>
#include <numbers>

#include "analysis/engine_math.h"
#include "audio/tone.h"
#include "whole_numbers.h"

namespace qv {

void RoutingScan::tune(double sr) noexcept {
    for (std::int64_t m = 0; m < MAXCH; ++m) coef[m] = 2 * std::cos(2 * std::numbers::pi * Tone::hz(m, sr) / sr);
}

void RoutingScan::clear() noexcept {
    for (std::int64_t m = 0; m < MAXCH; ++m) s1[m] = s2[m] = 0;
}

namespace {

// B filters side by side over the samples: their recursions are independent,
// and a wide bank keeps the processor's adders busy while each waits for its
// own last result.
template <int B>
[[gnu::always_inline]] inline void bank(const float* plane, const double* coef, double* s1, double* s2, std::int64_t offset,
                 std::int64_t end) noexcept {
    double sc[B], a[B], b[B];
    for (int j = 0; j < B; ++j) {
        sc[j] = coef[j];
        a[j] = s1[j];
        b[j] = s2[j];
    }
    for (std::int64_t i = offset; i < end; ++i) {
        const double x = plane[i];
        for (int j = 0; j < B; ++j) {
            const double t = sc[j] * a[j] + x - b[j];
            b[j] = a[j];
            a[j] = t;
        }
    }
    for (int j = 0; j < B; ++j) {
        s1[j] = a[j];
        s2[j] = b[j];
    }
}

} // namespace

QV_SAMPLE_LOOP void RoutingScan::feed(const float* plane, std::int64_t sources, std::int64_t offset,
                                      std::int64_t end) noexcept {
    // Widest banks first: 23 sources run as one bank of 16, one of 4 and three single filters.
    std::int64_t m = 0;
    for (; m + 16 <= sources; m += 16) bank<16>(plane, coef + m, s1 + m, s2 + m, offset, end);
    for (; m + 4 <= sources; m += 4) bank<4>(plane, coef + m, s1 + m, s2 + m, offset, end);
    for (; m < sources; ++m) bank<1>(plane, coef + m, s1 + m, s2 + m, offset, end);
}

std::int64_t RoutingScan::strongest(std::int64_t sources, double sr, std::int64_t window) const noexcept {
    const double N = static_cast<double>(window);
    std::int64_t best = -1;
    double bestAmp = -1;
    for (std::int64_t m = 0; m < sources; ++m) {
        const double wm = twoPi * Tone::hz(m, sr) / sr;
        const double a = std::sin(wm) * s2[m];
        const double b = s1[m] - std::cos(wm) * s2[m];
        // The state's magnitude grows with the window length, so 2 / N scales it back to the
        // amplitude of a sine.
        const double amp = 2 * std::sqrt(a * a + b * b) / N;
        if (amp > bestAmp) {
            bestAmp = amp;
            best = m;
        }
    }
    // The threshold is about 0.000316 of full scale. On equal amplitudes the lower source wins,
    // because only a greater one replaces it.
    return (best >= 0 && bestAmp > std::pow(10.0, -70.0 / 20)) ? best : -1;
}

} // namespace qv
