/*
 * Renders the test signals into one plane per channel. restart() sets rate, channel count and
 * per-channel state; fill() then writes successive blocks and advances the counter, which is the
 * stream position. Pulse and sweep timing comes from that counter, tones run on a stored phase,
 * and noise on a per-channel generator with filter memory. skip() and rewind() shift the position
 * without rendering.
 */
#include "audio/generator.h"

#include <algorithm>
#include <cmath>

#include "audio/tone.h"
#include "saturate.h"
#include "whole_numbers.h"

namespace qv {

namespace {

// Overflow needs both operands on the same side of zero, so the sign of b tells which end to stop
// at.
inline std::int64_t addSat(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r;
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

inline bool isTone(TestSignal k) noexcept {
    return k == TestSignal::tonePerChannel || k == TestSignal::sameTone || k == TestSignal::lsb;
}

// Xorshift on the caller's state, scaled to -1 to 1. The state must not be zero, or it would stay
// zero.
inline double noiseStep(std::uint64_t& x) noexcept {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    return static_cast<double>(static_cast<std::int64_t>(x)) * 0x1p-63;
}

} // namespace

// At least 2, so the peak at L / 2 lies after the start and the division by L has a divisor.
std::int64_t Generator::pulseLength(double sr) noexcept {
    return std::max<std::int64_t>(2, saturateInt64(std::trunc(sr * pulseSeconds)));
}

Generator::Generator() noexcept {
    rng.fill(1);
}

// A rate that is not positive becomes 48000, since the signals divide by sr. Signal kind and level
// are left as they are.
void Generator::restart(double rate, std::int64_t chans) noexcept {
    sr = rate > 0 ? rate : 48000.0;
    channels = std::clamp<std::int64_t>(chans, 1, MAXCH);
    counter = 0;
    for (std::int64_t i = 0; i < MAXCH; ++i) {
        const auto u = static_cast<std::size_t>(i);
        phase[u] = 0;
        pink[u] = {0, 0, 0};
        dcX[u] = dcY[u] = dcX2[u] = dcY2[u] = 0;
        // Odd, hence nonzero, and different for each channel; the same noise comes back after
        // every restart.
        rng[u] = (12345u + static_cast<std::uint64_t>(i) * 0x9E3779B1u) | 1u;
    }
}

// Phase advance per frame in radians. Only tonePerChannel depends on the channel; the other kinds
// share one frequency.
double Generator::omega(std::int64_t channel) const noexcept {
    const double f = kind.load() == TestSignal::tonePerChannel ? Tone::hz(channel, sr) : Tone::fixed(sr);
    return twoPi * f / sr;
}

// Tones need their phases turned along with the counter, while the pulse finds its place from the
// counter alone. Going back can leave a phase or the counter negative: sin accepts the one,
// floorMod the other.
void Generator::move(std::int64_t n) noexcept {
    counter = addSat(counter.load(), n);
    if (!isTone(kind.load())) return;
    const auto dn = static_cast<double>(n);
    for (std::int64_t i = 0; i < channels; ++i) {
        auto& ph = phase[static_cast<std::size_t>(i)];
        ph = std::fmod(ph + dn * omega(i), twoPi);
    }
}

void Generator::skip(std::int64_t n) noexcept {
    if (n <= 0) return;
    move(n);
}

void Generator::rewind(std::int64_t n) noexcept {
    if (n <= 0) return;
    move(-n);
}

void Generator::fill(float* const* planes, std::int64_t count, std::int64_t frames) noexcept {
    frames = std::max<std::int64_t>(0, frames);
    const TestSignal k = kind.load();
    const double lvl = level.load();
    const std::int64_t start = counter.load();

    std::int64_t peak = -1;
    if (k == TestSignal::pulse && channels > 0) {
        const std::int64_t L = pulseLength(sr);
        const std::int64_t E = wholeFrames(sr);
        // Distance from the block's start to the next peak. With L / 2 = 120, E = 48000 and start
        // = 47900 it is -47780, then 220 after adding E, and 47900 + 220 is the peak at 48120. A
        // peak beyond the block leaves -1.
        std::int64_t p = L / 2 - floorMod(start, E);
        if (p < 0) p += E;
        if (p < frames) peak = p;
    }
    pulsePeakFrame = peak;

    // The sweep and the pulse depend only on the stream position (and, for the
    // sweep, the phase): a channel that starts from the same state as the last
    // rendered one gets a copy, bit for bit what it would have computed.
    const float* ref = nullptr;
    double refPhaseIn = 0, refPhaseOut = 0;

    for (std::int64_t i = 0; i < count; ++i) {
        float* out = planes[i];
        if (out == nullptr) continue;
        // Planes beyond the stream's channels are cleared, so they do not keep old samples.
        if (i >= channels) {
            std::fill(out, out + frames, 0.0f);
            continue;
        }
        const auto u = static_cast<std::size_t>(i);
        switch (k) {
        case TestSignal::tonePerChannel:
        case TestSignal::sameTone:
            renderTone(out, i, frames, lvl);
            break;
        case TestSignal::lsb:
            renderTone(out, i, frames, lsbAmplitude);
            break;
        case TestSignal::pink:
            renderPink(out, i, frames, lvl);
            break;
        case TestSignal::white:
            renderWhite(out, i, frames, lvl);
            break;
        case TestSignal::sweep:
            if (ref != nullptr && phase[u] == refPhaseIn) {
                if (out != ref) std::copy(ref, ref + frames, out);
                phase[u] = refPhaseOut;
            } else {
                // The latest fresh render is the reference: a plane that shares
                // a buffer with an earlier one may have overwritten that one.
                const double in = phase[u];
                renderSweep(out, i, frames, lvl);
                ref = out;
                refPhaseIn = in;
                refPhaseOut = phase[u];
            }
            break;
        case TestSignal::pulse:
            if (ref != nullptr) {
                if (out != ref) std::copy(ref, ref + frames, out);
            } else {
                renderPulse(out, frames, lvl);
                ref = out;
            }
            break;
        case TestSignal::silence:
        default:
            std::fill(out, out + frames, 0.0f);
            break;
        }
    }
    // Written only after the last channel, because the sweep and pulse renderers read the counter
    // as the start of the block.
    counter = addSat(start, frames);
}

void Generator::renderTone(float* out, std::int64_t ch, std::int64_t frames, double amp) noexcept {
    // Eight interleaved rotators, each one step of 8 omega per turn: every sample
    // is still one complex rotation, but the eight chains run side by side.
    constexpr int lanes = 8;
    const double w = omega(ch);
    const double phi = phase[static_cast<std::size_t>(ch)];
    const double sw = std::sin(w), cw = std::cos(w);
    double s[lanes], c[lanes];
    s[0] = std::sin(phi);
    c[0] = std::cos(phi);
    // Lane l starts at phi + l * w, the phase of frame l.
    for (int l = 1; l < lanes; ++l) {
        s[l] = s[l - 1] * cw + c[l - 1] * sw;
        c[l] = c[l - 1] * cw - s[l - 1] * sw;
    }
    const double sk = std::sin(lanes * w), ck = std::cos(lanes * w);
    std::int64_t j = 0;
    for (; j + lanes <= frames; j += lanes) {
        for (int l = 0; l < lanes; ++l) out[j + l] = static_cast<float>(amp * s[l]);
        for (int l = 0; l < lanes; ++l) {
            const double ns = s[l] * ck + c[l] * sk;
            const double nc = c[l] * ck - s[l] * sk;
            s[l] = ns;
            c[l] = nc;
        }
    }
    // Up to seven frames remain, and the lanes already stand at their phases: for 20 frames, two
    // turns give 16 and lanes 0 to 3 give the rest.
    for (int l = 0; j + l < frames; ++l) out[j + l] = static_cast<float>(amp * s[l]);
    // Computed from the starting phase, not from the rotators, so their rounding errors do not
    // build up from block to block.
    phase[static_cast<std::size_t>(ch)] = std::fmod(phi + static_cast<double>(frames) * w, twoPi);
}

// Three one-pole low-passes with different corners plus some direct white noise add up to a slope
// close to pink. Two high-passes in a row then remove the slow drift. The state is worked on in
// locals and stored back, so the next block continues without a break.
void Generator::renderPink(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept {
    const auto u = static_cast<std::size_t>(ch);
    // Puts the corner of both high-passes near 20 Hz; at 48 kHz k is about 0.9974.
    const double k = 1.0 - twoPi * 20.0 / sr;
    std::uint64_t x = rng[u];
    double b0 = pink[u][0], b1 = pink[u][1], b2 = pink[u][2];
    double x1 = dcX[u], y1 = dcY[u], x2 = dcX2[u], y2 = dcY2[u];
    for (std::int64_t j = 0; j < frames; ++j) {
        const double w = noiseStep(x);
        b0 = 0.99765 * b0 + 0.099046 * w;
        b1 = 0.963 * b1 + 0.2965164 * w;
        b2 = 0.57 * b2 + 1.0526913 * w;
        const double p = (b0 + b1 + b2 + 0.1848 * w) * lvl * 0.18;
        y1 = k * y1 + p - x1;
        x1 = p;
        y2 = k * y2 + y1 - x2;
        x2 = y1;
        out[j] = static_cast<float>(y2);
    }
    rng[u] = x;
    pink[u] = {b0, b1, b2};
    dcX[u] = x1;
    dcY[u] = y1;
    dcX2[u] = x2;
    dcY2[u] = y2;
}

void Generator::renderWhite(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept {
    const auto u = static_cast<std::size_t>(ch);
    std::uint64_t x = rng[u];
    double rPrev = dcX[u], y = dcY[u];
    for (std::int64_t j = 0; j < frames; ++j) {
        const double r = noiseStep(x) * lvl * 0.5;
        // One high-pass removes the constant part; dcX and dcY carry its last input and output
        // between blocks.
        y = 0.9995 * y + r - rPrev;
        rPrev = r;
        out[j] = static_cast<float>(y);
    }
    rng[u] = x;
    dcX[u] = rPrev;
    dcY[u] = y;
}

// Rises from 20 Hz towards 20 kHz over 10 s by equal ratios, passing about 632 Hz at 5 s. The
// position sets the frequency, while the phase is summed frame by frame, so the waveform stays
// continuous as the frequency changes.
void Generator::renderSweep(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept {
    const auto u = static_cast<std::size_t>(ch);
    const std::int64_t P = wholeFrames(10.0 * sr);
    const double fade = 0.02 * sr;
    const std::int64_t start = counter.load();
    double phi = phase[u];
    // Stepped rather than start + j: the counter saturates at the top of its
    // range, and the position must keep counting past it without overflow.
    std::int64_t uPos = floorMod(start, P);
    for (std::int64_t j = 0; j < frames; ++j, uPos = uPos + 1 == P ? 0 : uPos + 1) {
        const double t = static_cast<double>(uPos);
        phi += twoPi * 20.0 * std::pow(1000.0, t / sr / 10.0) / sr;
        if (phi > twoPi) phi -= twoPi;
        // Fades over 20 ms at both ends of the period, 960 frames at 48 kHz, so the jump back to
        // 20 Hz happens at zero gain.
        const double gain = std::min(static_cast<double>(std::min(uPos, P - uPos)) / fade, 1.0);
        out[j] = static_cast<float>(std::sin(phi) * lvl * gain);
    }
    phase[u] = phi;
}

// A raised cosine at the start of each second: zero at k = 0, full level at L / 2, silence from L
// on. fill() reports its peak from the same L and E, so the two must change together.
void Generator::renderPulse(float* out, std::int64_t frames, double lvl) noexcept {
    const std::int64_t L = pulseLength(sr);
    const std::int64_t E = wholeFrames(sr);
    const double s = invertPulse.load() ? -lvl : lvl;
    const std::int64_t start = counter.load();
    std::int64_t k = floorMod(start, E);  // stepped, as in the sweep
    for (std::int64_t j = 0; j < frames; ++j, k = k + 1 == E ? 0 : k + 1) {
        out[j] = k < L ? static_cast<float>((1.0 - std::cos(twoPi * static_cast<double>(k) / static_cast<double>(L))) * s * 0.5)
                       : 0.0f;
    }
}

} // namespace qv
