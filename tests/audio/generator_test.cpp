/*
 * Checks a test-signal generator sample by sample against formulas, exact DFT bins and a second
 * generator. The common path is setUp, which picks signal and level and restarts the stream, then
 * any phase, counter or polarity the test plants itself, then render, which pulls audio through
 * fill and continues where the last call stopped. The position in counter places the pulse and the
 * sweep in time, phase carries the tones, and rng the noise; skip and rewind have to keep position
 * and phase in step. Positions below zero and past the top of the 64-bit range have tests of their
 * own.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>
#include <vector>

#include "audio/generator.h"
#include "audio/tone.h"

namespace qv {
namespace {

constexpr double twoPi = 2.0 * std::numbers::pi;

// Planes of one render, channel-major.
struct Planes {
    // ptrs points into the storage of data. Moving a Planes out of a function keeps that storage,
    // but a copy would still point into the original's and dangle once it is gone.
    Planes(std::int64_t channels, std::int64_t frames)
        : frames(frames), data(static_cast<std::size_t>(channels * frames)), ptrs(static_cast<std::size_t>(channels)) {
        for (std::int64_t c = 0; c < channels; ++c) ptrs[static_cast<std::size_t>(c)] = data.data() + c * frames;
    }
    float* operator[](std::int64_t c) { return ptrs[static_cast<std::size_t>(c)]; }
    std::int64_t count() const { return static_cast<std::int64_t>(ptrs.size()); }
    std::int64_t frames;
    std::vector<float> data;
    std::vector<float*> ptrs;
};

// Renders `total` frames for every channel in buffers of `buffer` frames.
Planes render(Generator& g, std::int64_t channels, std::int64_t total, std::int64_t buffer) {
    Planes out(channels, total);
    std::vector<float*> ptrs(static_cast<std::size_t>(channels));
    // The generator keeps its state, so successive render calls on it give one continuous stream.
    // The last buffer is short when total is not a multiple: 1000 frames by 512 are rendered as
    // 512 and 488.
    for (std::int64_t at = 0; at < total; at += buffer) {
        const std::int64_t n = std::min(buffer, total - at);
        for (std::int64_t c = 0; c < channels; ++c) ptrs[static_cast<std::size_t>(c)] = out[c] + at;
        g.fill(ptrs.data(), channels, n);
    }
    return out;
}

void setUp(Generator& g, TestSignal kind, double sr, std::int64_t channels, double level = 0.25) {
    g.kind = kind;
    g.level = level;
    g.restart(sr, channels);
}

// Amplitude of DFT bin k of x[0..n).
double goertzel(const float* x, std::int64_t n, std::int64_t k) {
    // k is a whole bin, so a tone on it completes exactly k cycles in n samples and a tone on
    // another bin cancels down to rounding error. That is what allows limits as tight as 1e-6.
    const double coef = 2.0 * std::cos(twoPi * static_cast<double>(k) / static_cast<double>(n));
    double s1 = 0, s2 = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        const double s = x[i] + coef * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coef * s1 * s2;
    return 2.0 * std::sqrt(std::max(0.0, power)) / static_cast<double>(n);
}

TEST(Generator, RestartLimitsRateAndChannelsAndSeedsTheNoise) {
    Generator g;
    g.restart(0, 100);
    EXPECT_EQ(g.sr, 48000);
    EXPECT_EQ(g.channels, 64);
    // The seed is 12345 plus the channel number times 2654435761, with the low bit set: for
    // channel 1, 2654448106 becomes 2654448107. An odd seed cannot be 0, a state that xorshift
    // would not leave.
    EXPECT_EQ(g.rng[0], 12345u);
    EXPECT_EQ(g.rng[1], (12345u + 2654435761u) | 1u);
    g.restart(96000, 0);
    EXPECT_EQ(g.sr, 96000);
    EXPECT_EQ(g.channels, 1);
}

// The length is one millisecond in whole samples. At 1000 Hz that would be 1 and at 100 Hz 0; both
// are raised to 2, which still leaves a sample at half the length for the peak.
TEST(Generator, PulseLengthHasAFloorOfTwo) {
    EXPECT_EQ(Generator::pulseLength(48000), 48);
    EXPECT_EQ(Generator::pulseLength(44100), 44);
    EXPECT_EQ(Generator::pulseLength(192000), 192);
    EXPECT_EQ(Generator::pulseLength(1000), 2);
    EXPECT_EQ(Generator::pulseLength(100), 2);
}

// Every channel's tone sits on its own grid bin and on no other, at the common rates.
TEST(Generator, TonesLandExactlyOnTheirBins) {
    for (double sr : {44100.0, 48000.0, 96000.0, 192000.0}) {
        SCOPED_TRACE(sr);
        Generator g;
        setUp(g, TestSignal::tonePerChannel, sr, MAXCH, 0.5);
        // At 44.1 kHz the window is 3675 frames, which makes bins 12 Hz apart and puts channel 0's
        // bin 67 at 804 Hz.
        const std::int64_t n = Tone::windowSize(sr);
        // Start the window mid-stream, across buffer boundaries.
        render(g, MAXCH, 1000, 512);
        Planes w = render(g, MAXCH, n, 512);
        for (std::int64_t c = 0; c < MAXCH; ++c) {
            const std::int64_t own = 67 + 9 * (c % MAXCH);
            EXPECT_NEAR(goertzel(w[c], n, own), 0.5, 1e-6) << "channel " << c;
            // The two bins on either side catch a slightly detuned tone, 84 is the bin of the
            // single-tone signals, and the loop adds the bins of the other channels. The channel's
            // own bin is among those and is passed over below.
            std::vector<std::int64_t> others = {1, own - 2, own - 1, own + 1, own + 2, 84};
            for (std::int64_t m = 0; m < MAXCH; ++m) others.push_back(67 + 9 * m);
            for (std::int64_t k : others) {
                if (k == own) continue;
                EXPECT_LT(goertzel(w[c], n, k), 1e-6) << "channel " << c << " bin " << k;
            }
        }
    }
}

// Tones against the formula A sin(phi + j w), buffer after buffer, for buffer
// lengths on and off the rotators' stride and channels whose phases all differ
// (one of them negative, as a rewind leaves it).
TEST(Generator, TonesFollowTheFormulaAcrossOddBuffers) {
    const double sr = 44100, level = 0.3;
    const std::int64_t sizes[] = {1, 7, 8, 9, 333, 4096, 5};
    for (TestSignal kind : {TestSignal::tonePerChannel, TestSignal::sameTone, TestSignal::lsb}) {
        SCOPED_TRACE(rawValue(kind));
        Generator g;
        setUp(g, kind, sr, 3, level);
        const double phase0[3] = {0.25, -2.5, 6.0};
        for (int c = 0; c < 3; ++c) g.phase[static_cast<std::size_t>(c)] = phase0[c];
        const double a = kind == TestSignal::lsb ? 3.0514060291410403e-5 : level;
        std::int64_t at = 0;
        for (std::int64_t n : sizes) {
            // One fill per length, so the phase carried from buffer to buffer is under test. at
            // counts the frames rendered so far and lets the formula run on without a break.
            Planes out = render(g, 3, n, n);
            for (int c = 0; c < 3; ++c) {
                const double bin = kind == TestSignal::tonePerChannel ? 67 + 9 * c : 84;
                const double w = twoPi * (sr / 3675.0) * bin / sr;  // window 3675 at 44.1 kHz
                for (std::int64_t j = 0; j < n; ++j) {
                    const double want = a * std::sin(phase0[c] + static_cast<double>(at + j) * w);
                    ASSERT_NEAR(out[c][j], want, a * 1e-6) << "channel " << c << " frame " << at + j;
                }
            }
            at += n;
        }
    }
}

TEST(Generator, SingleToneSignalsUseBin84) {
    for (double sr : {44100.0, 48000.0, 96000.0, 192000.0}) {
        for (TestSignal kind : {TestSignal::sameTone, TestSignal::lsb}) {
            SCOPED_TRACE(sr);
            Generator g;
            setUp(g, kind, sr, 4, 0.5);
            const double a = kind == TestSignal::lsb ? 3.0514060291410403e-5 : 0.5;
            const std::int64_t n = Tone::windowSize(sr);
            render(g, 4, 300, 256);
            Planes w = render(g, 4, n, 256);
            for (std::int64_t c = 0; c < 4; ++c) {
                EXPECT_NEAR(goertzel(w[c], n, 84), a, a * 1e-5);
                // 67, 76 and 85 are also bins of the per-channel tones, so these limits would
                // catch a channel that played its own tone instead of the common one.
                for (std::int64_t k : {67, 83, 85, 76, 93}) EXPECT_LT(goertzel(w[c], n, k), a * 1e-4);
            }
        }
    }
}

TEST(Generator, TwoGeneratorsRenderIdenticalBuffers) {
    for (TestSignal kind : allTestSignals) {
        SCOPED_TRACE(rawValue(kind));
        Generator a, b;
        setUp(a, kind, 48000, 8, 0.3);
        setUp(b, kind, 48000, 8, 0.3);
        Planes pa = render(a, 8, 48000 * 2, 512);
        Planes pb = render(b, 8, 48000 * 2, 512);
        // Bytes are compared, with no tolerance: equal settings must give equal streams, noise
        // included, since restart seeds both generators alike.
        EXPECT_EQ(std::memcmp(pa.data.data(), pb.data.data(), pa.data.size() * sizeof(float)), 0);
    }
}

// Buffer boundaries do not show in the signal.
TEST(Generator, SplitBuffersEqualOneBuffer) {
    for (TestSignal kind : allTestSignals) {
        SCOPED_TRACE(rawValue(kind));
        Generator a, b;
        setUp(a, kind, 48000, 3, 0.3);
        setUp(b, kind, 48000, 3, 0.3);
        // 512 frames from 47900 cross the second at 48000, so the pulse starts at frame 100,
        // inside the first of the two half buffers.
        a.counter = 47900;  // across a pulse
        b.counter = 47900;
        Planes one = render(a, 3, 512, 512);
        Planes two = render(b, 3, 512, 256);
        for (std::size_t i = 0; i < one.data.size(); ++i) {
            EXPECT_NEAR(one.data[i], two.data[i], 1e-7) << i;
        }
        EXPECT_EQ(a.counter.load(), b.counter.load());
    }
}

// After skip(n), a tone or pulse buffer is what a continuous render gives at that position.
TEST(Generator, SkipThenFillEqualsContinuousRender) {
    for (TestSignal kind : {TestSignal::tonePerChannel, TestSignal::sameTone, TestSignal::lsb, TestSignal::pulse}) {
        for (std::int64_t n : {1, 511, 47999, 100000}) {
            SCOPED_TRACE(rawValue(kind));
            SCOPED_TRACE(n);
            Generator a, b;
            setUp(a, kind, 48000, 4, 0.5);
            setUp(b, kind, 48000, 4, 0.5);
            render(a, 4, 512, 512);
            render(b, 4, 512, 512);
            a.skip(n);
            Planes after = render(a, 4, 1024, 512);
            Planes cont = render(b, 4, n + 1024, 4096);
            // The pulse must match exactly. The tones may differ by rounding, because one
            // generator reaches their phase in a single jump and the other by rendering all the
            // frames between.
            const double tol = kind == TestSignal::pulse ? 0 : 1e-6;
            for (std::int64_t c = 0; c < 4; ++c) {
                for (std::int64_t j = 0; j < 1024; ++j) {
                    ASSERT_NEAR(after[c][j], cont[c][n + j], tol) << "channel " << c << " frame " << j;
                }
            }
        }
    }
}

// The sweep's frequency follows the stream position across a skip: the phase it
// gathers over a buffer after skip(n) is the one a continuous render gathers there.
TEST(Generator, SweepStaysLockedToThePositionAcrossASkip) {
    Generator a, b;
    setUp(a, TestSignal::sweep, 48000, 1);
    setUp(b, TestSignal::sweep, 48000, 1);
    const std::int64_t n = 123457;
    a.skip(n);
    // Only the position of b is moved, not its phase, so a and b may start from different phases.
    // Therefore the phase gathered is compared, and remainder folds it into half a turn either way
    // so that wraps during the render do not count.
    b.counter = n;
    const double a0 = a.phase[0], b0 = b.phase[0];
    render(a, 1, 4096, 512);
    render(b, 1, 4096, 512);
    const auto gathered = [](double before, double after) {
        return std::remainder(after - before, twoPi);
    };
    EXPECT_NEAR(gathered(a0, a.phase[0]), gathered(b0, b.phase[0]), 1e-9);
    EXPECT_EQ(a.counter.load(), n + 4096);
}

TEST(Generator, SkipOfNothingChangesNothingAndASecondKeepsTheFixedTonesPhase) {
    Generator g;
    setUp(g, TestSignal::sameTone, 48000, 2);
    render(g, 2, 700, 512);
    const double ph = g.phase[0];
    const std::int64_t at = g.counter;
    // Counts of zero or less are ignored by both calls; a negative skip does not act as a rewind.
    g.skip(0);
    g.skip(-5);
    g.rewind(0);
    g.rewind(-5);
    EXPECT_EQ(g.phase[0], ph);
    EXPECT_EQ(g.counter.load(), at);
    g.skip(48000);  // 1008 whole cycles
    EXPECT_NEAR(std::remainder(g.phase[0] - ph, twoPi), 0, 1e-9);
    EXPECT_EQ(g.counter.load(), at + 48000);
}

// A rewind at the very start takes the position below zero: every signal must
// render the stream at that negative position, not read it as a truncated remainder.
TEST(Generator, RewindAtTheStartOfTheStream) {
    const double sr = 48000, level = 0.5;
    // Rendering starts at position -1000, so position 0 falls on frame 1000 of the buffer and
    // frame j shows position j - back.
    const std::int64_t back = 1000, frames = 2048;
    for (TestSignal kind : allTestSignals) {
        SCOPED_TRACE(rawValue(kind));
        Generator g, fresh;
        setUp(g, kind, sr, 2, level);
        setUp(fresh, kind, sr, 2, level);
        g.rewind(back);
        EXPECT_EQ(g.counter.load(), -back);
        Planes out = render(g, 2, frames, frames);
        switch (kind) {
        case TestSignal::tonePerChannel:
        case TestSignal::sameTone:
        case TestSignal::lsb: {
            const double a = kind == TestSignal::lsb ? 3.0514060291410403e-5 : level;
            for (std::int64_t c = 0; c < 2; ++c) {
                const double f = kind == TestSignal::tonePerChannel ? Tone::hz(c, sr) : Tone::fixed(sr);
                const double w = twoPi * f / sr;
                for (std::int64_t j = 0; j < frames; ++j) {
                    ASSERT_NEAR(out[c][j], a * std::sin(w * static_cast<double>(j - back)), a * 1e-6 + 1e-9) << j;
                }
            }
            break;
        }
        case TestSignal::pulse: {
            // Position 0 is the pulse's start; it peaks 24 frames later.
            EXPECT_EQ(g.pulsePeakFrame.load(), back + 24);
            EXPECT_EQ(out[0][back], 0.0f);
            EXPECT_EQ(out[0][back + 24], static_cast<float>(level));
            for (std::int64_t j = 0; j < frames; ++j) {
                // The pulse fills frames 1000 to 1047. Position -1000 lies 47000 frames into the
                // previous second and is silent; a truncated remainder would stay at -1000, which
                // is below 48 and would pass for part of a pulse.
                if (j < back || j >= back + 48) { EXPECT_EQ(out[1][j], 0.0f) << j; }
            }
            break;
        }
        case TestSignal::sweep: {
            // Before position 0 the previous period fades out; position 0 is silent.
            const std::int64_t P = 480000;
            const double fade = 0.02 * sr;
            EXPECT_EQ(out[0][back], 0.0f);
            for (std::int64_t j = 0; j < frames; ++j) {
                // Floor modulo: position -1000 becomes 479000 of the 480000-frame period, 1000
                // frames before its end and still at full gain. The fade takes up the last 960
                // frames, so it sets in at frame 40 of the buffer.
                const std::int64_t u = ((j - back) % P + P) % P;
                const double gain = std::min(static_cast<double>(std::min(u, P - u)) / fade, 1.0);
                ASSERT_LE(std::fabs(out[0][j]), level * gain + 1e-7) << j;
            }
            break;
        }
        case TestSignal::pink:
        case TestSignal::white: {
            // Noise does not depend on the position.
            Planes ref = render(fresh, 2, frames, frames);
            EXPECT_EQ(std::memcmp(out.data.data(), ref.data.data(), out.data.size() * sizeof(float)), 0);
            break;
        }
        case TestSignal::silence:
            for (float v : out.data) ASSERT_EQ(v, 0.0f);
            break;
        }
    }
}

TEST(Generator, PulsePeaksOncePerSecondAtTheLevel) {
    for (double sr : {44100.0, 48000.0, 96000.0}) {
        for (bool invert : {false, true}) {
            SCOPED_TRACE(sr);
            Generator g;
            setUp(g, TestSignal::pulse, sr, 2, 0.4);
            g.invertPulse = invert;
            g.rewind(3000);
            const std::int64_t E = static_cast<std::int64_t>(sr), L = Generator::pulseLength(sr);
            const float peakValue = static_cast<float>(invert ? -0.4 : 0.4);
            std::vector<std::int64_t> peaks;
            std::vector<float> buf(512);
            float* planes[2] = {buf.data(), nullptr};
            // at mirrors the counter from the rewound -3000 on, and the loop ends before a fourth
            // pulse at 3 * E. At 44.1 kHz the peaks come at 22, 44122 and 88222, in buffers that
            // are not aligned with the seconds.
            for (std::int64_t at = -3000; at + 512 <= 3 * E; at += 512) {
                g.fill(planes, 2, 512);
                // The peak is given as a frame of the current buffer, negative if none lies in it,
                // so at has to be added to get the stream position.
                const std::int64_t p = g.pulsePeakFrame;
                for (std::int64_t j = 0; j < 512; ++j) {
                    // Nothing beyond the level, and the level only at the peak.
                    ASSERT_LE(std::fabs(buf[static_cast<std::size_t>(j)]), 0.4f);
                    if (j != p) { ASSERT_NE(buf[static_cast<std::size_t>(j)], peakValue) << at + j; }
                }
                if (p >= 0) {
                    EXPECT_EQ(buf[static_cast<std::size_t>(p)], peakValue);
                    peaks.push_back(at + p);
                }
            }
            ASSERT_EQ(peaks.size(), 3u);
            for (std::size_t s = 0; s < 3; ++s) EXPECT_EQ(peaks[s], static_cast<std::int64_t>(s) * E + L / 2);
        }
    }
}

TEST(Generator, PulseShapeAndPeakFrameAt48k) {
    Generator g;
    setUp(g, TestSignal::pulse, 48000, 1, 0.5);
    std::vector<float> buf(512);
    float* planes[1] = {buf.data()};
    g.fill(planes, 1, 512);
    EXPECT_EQ(g.pulsePeakFrame.load(), 24);
    EXPECT_EQ(buf[0], 0.0f);
    for (int j = 1; j < 48; ++j) EXPECT_NE(buf[static_cast<std::size_t>(j)], 0.0f) << j;
    EXPECT_EQ(buf[24], 0.5f);
    EXPECT_EQ(buf[48], 0.0f);
    // From 47990 the pulse at 48000 starts at frame 10 and peaks at 10 + 24 = 34. The next buffer
    // starts at 48502, far short of 96000, so fill has to replace the old peak by -1.
    g.counter = 47990;
    g.fill(planes, 1, 512);
    EXPECT_EQ(g.pulsePeakFrame.load(), 34);
    g.fill(planes, 1, 512);  // the next pulse is a second away
    EXPECT_EQ(g.pulsePeakFrame.load(), -1);
}

TEST(Generator, SweepFadesInOverTwentyMilliseconds) {
    Generator g;
    setUp(g, TestSignal::sweep, 48000, 1, 0.5);
    std::vector<float> buf(2048);
    float* planes[1] = {buf.data()};
    g.fill(planes, 1, 2048);
    EXPECT_EQ(buf[0], 0.0f);
    for (int j = 1; j < 960; ++j) ASSERT_LE(std::fabs(buf[static_cast<std::size_t>(j)]), 0.5 * j / 960.0 + 1e-7);
    float most = 0;
    // The range has to include an extreme of the wave. Near 20 Hz a cycle is about 2400 frames, so
    // its trough at three quarters falls around frame 1800.
    for (int j = 960; j < 2048; ++j) most = std::max(most, std::fabs(buf[static_cast<std::size_t>(j)]));
    EXPECT_GT(most, 0.49f);
}

TEST(Generator, PlanesBeyondChannelsAreSilentAndAbsentPlanesUntouched) {
    Generator g;
    setUp(g, TestSignal::white, 48000, 2, 0.5);
    // 7 is beyond what the signal can reach at this level, so it tells an untouched buffer from a
    // written one. The third plane has no channel and must be zeroed, not left as it was.
    std::vector<float> a(64, 7.0f), c(64, 7.0f);
    float* planes[3] = {a.data(), nullptr, c.data()};
    g.fill(planes, 3, 64);
    EXPECT_NE(a[10], 7.0f);
    for (float v : c) EXPECT_EQ(v, 0.0f);
    // Channel 1 was absent: its noise generator did not move.
    EXPECT_EQ(g.rng[1], (12345u + 2654435761u) | 1u);
}

// The sweep as the formula gives it, from phase phi and stream position start;
// the position is wide so that it can run past the top of the counter's range.
std::vector<float> sweepByFormula(double& phi, __int128 start, std::int64_t frames, double sr, double level) {
    const auto P = static_cast<std::int64_t>(10 * sr);
    std::vector<float> out(static_cast<std::size_t>(frames));
    for (std::int64_t j = 0; j < frames; ++j) {
        __int128 m = (start + j) % P;
        if (m < 0) m += P;
        const auto u = static_cast<std::int64_t>(m);
        // The frequency rises from 20 Hz by a factor of 1000 over 10 s, passing about 632 Hz
        // halfway. The phase advances before the sine is taken, and phi is handed back so that the
        // caller can compare it with the generator's phase after the buffer.
        phi += twoPi * 20 * std::pow(1000.0, static_cast<double>(u) / sr / 10) / sr;
        if (phi > twoPi) phi -= twoPi;
        const double gain = std::min(static_cast<double>(std::min(u, P - u)) / (0.02 * sr), 1.0);
        out[static_cast<std::size_t>(j)] = static_cast<float>(std::sin(phi) * level * gain);
    }
    return out;
}

// Channels that start from the same sweep phase share one render; one whose
// phase differs, or a plane that shares its buffer with an earlier one, must
// still end up with exactly its own channel's samples.
TEST(Generator, SweepSharedRendersGiveEachPlaneItsOwnChannel) {
    struct Case {
        const char* what;
        double phases[3];
        int buffer[3];  // which of two buffers each plane writes into
        int expect[2];  // the channel whose samples each buffer ends with
    };
    // A buffer written by two planes ends with the later plane's samples. In the third case planes
    // 0 and 1 both write buffer 0, and plane 2 has the phase of channel 0. By the time plane 2 is
    // filled, buffer 0 holds channel 1, so copying from plane 0 would give it samples of another
    // phase.
    const Case cases[] = {
        {"same phases", {0, 0, 0}, {0, 1, 1}, {0, 2}},
        {"middle differs", {0, 1, 0}, {0, 1, 0}, {2, 1}},
        {"shared buffer, then the first phase again", {0, 1, 0}, {0, 0, 1}, {1, 2}},
        {"shared buffer, then the second phase again", {0, 1, 1}, {0, 1, 1}, {0, 2}},
    };
    const double sr = 48000, level = 0.5;
    // Starting at 2000, past the 960-frame fade-in, gives all frames full gain, so a difference
    // between phases is not hidden by a small amplitude.
    const std::int64_t frames = 1500, start = 2000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Generator g;
        setUp(g, TestSignal::sweep, sr, 3, level);
        g.counter = start;
        for (int c = 0; c < 3; ++c) g.phase[static_cast<std::size_t>(c)] = k.phases[c];
        std::vector<float> bufs[2] = {std::vector<float>(frames), std::vector<float>(frames)};
        float* planes[3];
        for (int c = 0; c < 3; ++c) planes[c] = bufs[k.buffer[c]].data();
        g.fill(planes, 3, frames);
        for (int b = 0; b < 2; ++b) {
            double phi = k.phases[k.expect[b]];
            const std::vector<float> want = sweepByFormula(phi, start, frames, sr, level);
            for (std::int64_t j = 0; j < frames; ++j) {
                ASSERT_NEAR(bufs[b][static_cast<std::size_t>(j)], want[static_cast<std::size_t>(j)], 1e-6)
                    << "buffer " << b << " frame " << j;
            }
        }
        // A channel's phase has to move on even when its samples were copied or later overwritten,
        // or its next buffer would start out of step.
        for (int c = 0; c < 3; ++c) {
            double phi = k.phases[c];
            sweepByFormula(phi, start, frames, sr, level);
            EXPECT_NEAR(g.phase[static_cast<std::size_t>(c)], phi, 1e-9) << "channel " << c;
        }
    }
}

// A counter at the top of its range: the position keeps counting past it (floor
// modulo of the true position), never wrapping to a far negative one.
TEST(Generator, PositionsPastTheTopOfTheCounter) {
    const double sr = 48000, level = 0.5;
    const std::int64_t E = 48000, L = 48, top = INT64_MAX;
    // A pulse starts 10 frames into the buffer and ends past the top.
    const std::int64_t pulseStart = top - ((top % E + 10) % E);
    // top % E is 7807, so pulseStart is top - 7817, 10 frames short of a full second. The 8192
    // frames then run to top + 374, taking in both the pulse at frame 10 and the passage beyond
    // the top.
    ASSERT_EQ(pulseStart % E, E - 10);
    struct Case {
        TestSignal kind;
        std::int64_t start, frames;
    };
    const Case cases[] = {
        {TestSignal::pulse, pulseStart, 8192},
        {TestSignal::sweep, top - 100, 512},
        {TestSignal::pulse, top, 64},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(rawValue(k.kind));
        SCOPED_TRACE(k.start);
        Generator g;
        setUp(g, k.kind, sr, 2, level);
        g.counter = k.start;
        Planes out = render(g, 2, k.frames, k.frames);
        std::vector<float> want(static_cast<std::size_t>(k.frames));
        if (k.kind == TestSignal::sweep) {
            double phi = 0;
            want = sweepByFormula(phi, k.start, k.frames, sr, level);
        } else {
            for (std::int64_t j = 0; j < k.frames; ++j) {
                // k.start + j would overflow 64 bits, which is undefined for signed integers, so
                // the sum is formed in 128. The starts are positive, so the remainder needs no
                // correction.
                const auto m = static_cast<std::int64_t>((static_cast<__int128>(k.start) + j) % E);
                want[static_cast<std::size_t>(j)] =
                    m < L ? static_cast<float>((1 - std::cos(twoPi * static_cast<double>(m) / L)) * level * 0.5) : 0.0f;
            }
        }
        for (std::int64_t c = 0; c < 2; ++c) {
            for (std::int64_t j = 0; j < k.frames; ++j) {
                ASSERT_NEAR(out[c][j], want[static_cast<std::size_t>(j)], 1e-6) << "channel " << c << " frame " << j;
            }
        }
        EXPECT_EQ(g.counter.load(), top);  // saturated, never wrapped
    }
    Generator g;
    setUp(g, TestSignal::pulse, sr, 1, level);
    g.counter = pulseStart;
    Planes out = render(g, 1, 8192, 8192);
    EXPECT_EQ(g.pulsePeakFrame.load(), 34);
    EXPECT_EQ(out[0][34], static_cast<float>(level));
}

// First samples of each noise signal, worked out by hand from the xorshift and
// the filters (level 0.1, 48 kHz, seeds (12345 + i * 0x9E3779B1) | 1).
TEST(Generator, NoiseMatchesTheFormula) {
    struct Case {
        TestSignal kind;
        std::int64_t channel;
        float first[6];
    };
    const Case cases[] = {
        {TestSignal::white, 0, {7.20430933e-08f, -0.0390400328f, -0.0366381407f, 0.0129124001f, 0.0482597463f, -0.00279410975f}},
        {TestSignal::white, 1, {0.0155332349f, -0.0184324197f, -0.042694848f, -0.0432480015f, 0.00637870515f, 0.0321352668f}},
        {TestSignal::pink, 0, {4.23540882e-08f, -0.0229515843f, -0.0352658816f, -0.0151739111f, 0.016013572f, 0.00517248269f}},
        {TestSignal::pink, 5, {-0.0137136895f, -0.017824918f, -0.0371707827f, -0.0263415575f, -0.0437440053f, -0.0334794782f}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(rawValue(k.kind));
        SCOPED_TRACE(k.channel);
        Generator g;
        setUp(g, k.kind, 48000, 8, 0.1);
        // Six frames in two buffers of three, so the noise state and the filters have to carry
        // over from one fill to the next. All eight channels are rendered, and the one under test
        // must not be disturbed by the others.
        Planes out = render(g, 8, 6, 3);
        // The comparison is exact, so a change in precision or in the order of the arithmetic
        // breaks it as surely as a change of seed or filter.
        for (int j = 0; j < 6; ++j) EXPECT_EQ(out[k.channel][j], k.first[j]) << j;
    }
}

} // namespace
} // namespace qv
