// The test signal, rendered plane by plane inside the output callback. Keeps
// every channel's oscillator, filter and noise state across buffers and follows
// the output stream's position, so pulses and sweeps stay locked to it.
#pragma once

#include <array>
#include <cstdint>

#include "audio/test_signal.h"
#include "quorvadel.h"
#include "relaxed.h"

namespace qv {

class Generator {
public:
    // Length of the test pulse; the analysis and the demo source use it too.
    static constexpr double pulseSeconds = 0.001;
    // The pulse length in frames at sr: max(2, whole part of sr * pulseSeconds).
    // The one place this is computed, for the generator, the demo source and
    // the analysis' step limit and pulse detector alike.
    static std::int64_t pulseLength(double sr) noexcept;

    static constexpr double lsbAmplitude = 3.0514060291410403e-5;  // 10^(-90.31/20)

    Generator() noexcept;
    Generator(const Generator&) = delete;
    Generator& operator=(const Generator&) = delete;

    // Main thread, while the output is stopped.
    void restart(double sr, std::int64_t channels) noexcept;

    // IO thread: render `frames` frames into each of `count` planes; an absent
    // (null) plane is skipped, planes at or beyond `channels` get silence.
    void fill(float* const* planes, std::int64_t count, std::int64_t frames) noexcept;
    // IO thread: the output stream jumped ahead by n frames (nothing for n <= 0).
    void skip(std::int64_t n) noexcept;
    // IO thread: the output stream repeated n frames (nothing for n <= 0).
    void rewind(std::int64_t n) noexcept;

    // Set before a run (kind, invertPulse) or at any time (level).
    Relaxed<TestSignal> kind{TestSignal::tonePerChannel};
    Relaxed<double> level{0.1};
    double sr = 48000;
    std::int64_t channels = 2;
    Relaxed<bool> invertPulse{false};
    // Written only by the rendering thread.
    Relaxed<std::int64_t> counter{0};
    Relaxed<std::int64_t> pulsePeakFrame{-1};

    // Per-channel state, touched only while rendering (and by restart).
    std::array<double, MAXCH> phase{};
    std::array<std::array<double, 3>, MAXCH> pink{};
    std::array<std::uint64_t, MAXCH> rng{};
    std::array<double, MAXCH> dcX{};
    std::array<double, MAXCH> dcY{};
    std::array<double, MAXCH> dcX2{};
    std::array<double, MAXCH> dcY2{};

private:
    void move(std::int64_t n) noexcept;
    double omega(std::int64_t channel) const noexcept;
    void renderTone(float* out, std::int64_t ch, std::int64_t frames, double amp) noexcept;
    void renderPink(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept;
    void renderWhite(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept;
    void renderSweep(float* out, std::int64_t ch, std::int64_t frames, double lvl) noexcept;
    void renderPulse(float* out, std::int64_t frames, double lvl) noexcept;
};

} // namespace qv
