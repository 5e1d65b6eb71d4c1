#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/analysis.h"
#include "audio/generator.h"
#include "audio/tone.h"
#include "tests/analysis/probe.h"

namespace qv {
namespace {

TEST(AnalysisSetUp, GeometryAndClamps) {
    Analysis a;
    EXPECT_FALSE(a.running.load());
    a.setUp(0, 48000, 30, 0);
    EXPECT_EQ(a.nch, 1);
    EXPECT_TRUE(a.running.load());
    a.setUp(200, 0, 30, 0);
    EXPECT_EQ(a.nch, 64);
    EXPECT_EQ(a.sr, 48000);
    EXPECT_EQ(a.window, 4000);
    EXPECT_EQ(a.rasterPeriod(), 4000);
    a.setUp(2, std::nan(""), 30, 0);
    EXPECT_EQ(a.sr, 48000);

    a.setUp(2, 48000, 30, 100000);
    AnalysisProbe p{a};
    EXPECT_EQ(a.settleEnd, 124000);
    EXPECT_EQ(p.winN(), 0);
    EXPECT_EQ(p.bkN(), 100000 % a.ring.bucket());
    EXPECT_EQ(a.pos.load(), 100000);

    a.setUp(2, 48000, 30, 100);
    EXPECT_EQ(p.bkN(), 100 % 32);
    EXPECT_EQ(p.winN(), 100);
    EXPECT_EQ(a.ring.envPos(), 3);

    EXPECT_EQ(a.reading(-5).level, -999);
    EXPECT_EQ(a.reading(70).source, -1);
    EXPECT_EQ(a.toneFrequency(-1), 0);
    EXPECT_EQ(a.toneFrequency(2), 0);
    EXPECT_DOUBLE_EQ(a.toneFrequency(1), 912);
    a.stop();
    EXPECT_FALSE(a.running.load());
    a.stop();
}

TEST(AnalysisSetUp, SwitchesGiveTheChecks) {
    Analysis a;
    a.toneMode = true;
    EXPECT_FALSE(a.repeatCheck());
    EXPECT_TRUE(a.jumpDetector());
    a.toneMode = false;
    EXPECT_TRUE(a.repeatCheck());
    EXPECT_FALSE(a.jumpDetector());
    a.fixedFrequency = 1008;
    EXPECT_FALSE(a.repeatCheck());
    EXPECT_TRUE(a.jumpDetector());
    a.loopback = false;
    EXPECT_FALSE(a.jumpDetector());
}

// Step limits follow the steepest slope of the highest tone in use (a sine
// of amplitude A and frequency f moves at most A·2πf/sr per sample), times
// the sensitivity's factor.
TEST(AnalysisSetUp, SetLimitsForEverySensitivity) {
    constexpr double pi = std::numbers::pi;
    for (int s = 0; s < 3; ++s) {
        SCOPED_TRACE(s);
        const Limits lim = Limits::forSensitivity(s);
        const double g = lim.glitchFactor;
        struct Case {
            const char* name;
            bool toneMode, smooth, latency, loopback;
            double fixed;
            double expect;
        };
        const double A = 0.1, sr = 48000;
        const double fTop = Tone::hz(7, sr);  // 8 channels fed
        const double L = static_cast<double>(Generator::pulseLength(sr));
        const Case cases[] = {
            {"tone per channel", true, true, false, true, 0, std::max(0.01, fTop * A * g * 2 * pi / sr)},
            {"same tone", false, true, false, true, 1008, std::max(0.01, 1008 * A * g * 2 * pi / sr)},
            {"smooth, no tone", false, true, false, true, 0, std::max(0.01, 20000 * A * g * 2 * pi / sr)},
            {"own tone, no loopback", true, true, false, false, 0, std::max(0.01, Tone::hz(3, sr) * A * g * 2 * pi / sr)},
            {"pulse", false, false, true, true, 0, std::max(0.05, A * g * pi / L)},
            {"noise", false, false, false, true, 0, std::max(0.05, static_cast<double>(static_cast<float>(g * 2.5) * 0.01f))},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            Analysis a;
            a.limits = lim;
            a.toneMode = c.toneMode;
            a.smoothSlope = c.smooth;
            a.latencyCheck = c.latency;
            a.loopback = c.loopback;
            a.fixedFrequency = c.fixed;
            a.fedChannels = 8;
            a.outLevel = A;
            a.setUp(8, sr, 30, 0);
            AnalysisProbe p{a};
            EXPECT_NEAR(p.slewLimit(3), c.expect, 1e-6 * c.expect);
            EXPECT_FLOAT_EQ(p.silentLevel(3), c.loopback ? 0.01f * 0.1f * 0.1f : 1e-7f);
            EXPECT_FLOAT_EQ(p.pulseThr(3), 0.25f * 0.01f);
        }
    }
}

// A NaN in a measured value never disables a detector: maxima take the other operand.
TEST(AnalysisSetUp, NaNPeakKeepsLimitsFinite) {
    Analysis a;
    a.fedChannels = 2;
    a.setUp(2, 48000, 30, 0);
    a.readings[0].peak.store(std::nan(""));
    AnalysisPoke{a}.peakHold(0, std::nanf(""));
    a.setLimits();
    AnalysisProbe p{a};
    const double expect = Tone::hz(1, 48000) * 0.1 * 3.5 * 2 * std::numbers::pi / 48000;
    EXPECT_NEAR(p.slewLimit(0), expect, 1e-6);
    EXPECT_FLOAT_EQ(p.silentLevel(0), 1e-4f);
}

// Renders `seconds` of the tone-per-channel signal into the engine.
void feedTones(Analysis& a, Generator& g, double seconds, std::int64_t channels, std::int64_t block = 512) {
    std::vector<std::vector<float>> buf(static_cast<std::size_t>(channels), std::vector<float>(block));
    std::vector<float*> planes;
    for (auto& b : buf) planes.push_back(b.data());
    const auto total = static_cast<std::int64_t>(seconds * g.sr);
    std::uint64_t host = 1'000'000'000;
    for (std::int64_t done = 0; done < total; done += block) {
        g.fill(planes.data(), channels, block);
        a.process(planes.data(), channels, block, host, host, 0, 0, 0);
        host += static_cast<std::uint64_t>(static_cast<double>(block) / g.sr * 1e9);
    }
}

// A restart must leave nothing of the previous run behind: counters, readings,
// queued findings, the round-trip table and automatic references.
TEST(AnalysisSetUp, RestartClearsTheOldRun) {
    Analysis a;
    a.fedChannels = 4;
    a.setUp(4, 48000, 30, 0);
    Generator g;
    g.restart(48000, 4);
    feedTones(a, g, 6.0, 4);
    // a hole so that findings are queued
    a.process(nullptr, 4, 0, 0, 0, 480, 0, 0);
    ASSERT_GT(a.windows.load(), 60);
    ASSERT_GT(a.reading(2).level, -900);
    ASSERT_GT(a.reading(2).reference, -900);  // the automatic reference was taken
    AnalysisPoke poke{a};
    for (int c = 0; c < MAXCH; ++c) {
        poke.latN(c, 5);
        poke.latAt(c, 12345);
    }

    a.setUp(4, 48000, 30, 300000);
    AnalysisProbe p{a};
    EXPECT_EQ(a.windows.load(), 0);
    EXPECT_EQ(a.frames.load(), 0);
    EXPECT_EQ(a.blocks.load(), 0);
    EXPECT_EQ(a.majorityBits.load(), -1);
    EXPECT_EQ(a.armedMask.load(), 0u);
    EXPECT_EQ(a.carryingMask.load(), 0u);
    EXPECT_TRUE(a.queue.drain().empty());
    EXPECT_EQ(a.queue.missed.load(), 0);
    EXPECT_EQ(p.scanCh(), 0);
    for (int c = 0; c < MAXCH; ++c) {
        SCOPED_TRACE(c);
        EXPECT_EQ(p.latN(c), 0);
        EXPECT_EQ(p.latAt(c), 0);
        EXPECT_EQ(a.reading(c).level, -999);
        EXPECT_EQ(a.reading(c).reference, -999);
        EXPECT_EQ(a.reading(c).peak, 0);
        EXPECT_EQ(a.toneOf[c].load(), c);
        EXPECT_EQ(p.zeroRun(c), 0);
        EXPECT_EQ(p.winPow(c), 0);
        EXPECT_EQ(p.dcSmooth(c), 0);
        EXPECT_EQ(p.levelSmooth(c), -999);
        EXPECT_FALSE(p.jumpArmed(c));
    }
    // Hand-set references survive a restart; clearing them returns to automatic.
    g.restart(48000, 4);
    feedTones(a, g, 1.0, 4);
    ASSERT_EQ(a.calibrate(), 4);
    const double ref = a.reference[1].load();
    EXPECT_GT(ref, -900);
    a.setUp(4, 48000, 30, 0);
    EXPECT_EQ(a.reference[1].load(), ref);
    EXPECT_EQ(a.referenceDue.load(), 60);
    a.clearReference();
    a.setUp(4, 48000, 30, 0);
    EXPECT_EQ(a.reference[1].load(), -999);
}

TEST(AnalysisSetUp, CalibrateWithoutLevelsChangesNothing) {
    Analysis a;
    a.setUp(4, 48000, 30, 0);
    EXPECT_EQ(a.calibrate(), 0);
    EXPECT_FALSE(a.referenceManual.load());
    EXPECT_EQ(a.referenceDue.load(), 60);
}

// A level change takes effect at the next block: the output level, the
// threshold and the blanking of half a second.
TEST(AnalysisSetUp, LevelChangeAppliesAtNextBlock) {
    Analysis a;
    a.outLevel = 0.1;
    a.setUp(2, 48000, 30, 0);
    a.levelChanged(0);  // raises the epoch, keeps the level
    std::vector<float> z(64, 0.0f);
    const float* planes[2] = {z.data(), z.data()};
    a.process(planes, 2, 64, 1, 1, 0, 0, 0);
    EXPECT_EQ(a.outLevel.load(), 0.1);
    a.levelChanged(0.5);
    EXPECT_EQ(a.outLevel.load(), 0.1);
    a.process(planes, 2, 64, 2, 2, 0, 0, 0);
    EXPECT_EQ(a.outLevel.load(), 0.5);
    EXPECT_DOUBLE_EQ(a.activeThreshold.load(), std::min(20 * std::log10(0.5) - 20, -70.0));
}

// Capture gaps and pipe losses: what is reported, what the ring holds, where
// the position goes.
TEST(AnalysisHoles, GapsAndLosses) {
    Analysis a;
    a.toneMode = false;
    a.smoothSlope = false;
    a.setUp(2, 48000, 30, 0);
    std::vector<float> z(1000, 0.0f);
    const float* planes[2] = {z.data(), z.data()};
    for (int i = 0; i < 30; ++i) a.process(planes, 2, 1000, 1, 1, 0, 0, 0);  // past settling
    ASSERT_TRUE(a.queue.drain().empty());
    ASSERT_EQ(a.pos.load(), 30000);

    // The clock went back 48 frames: reported, nothing fed, the window restarts.
    a.process(planes, 2, 0, 1, 1, -48, 0, 77);
    auto f = a.queue.drain();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_EQ(f[0].kind, 0);
    EXPECT_EQ(f[0].channel, -1);
    EXPECT_EQ(f[0].sample, 30000);
    EXPECT_DOUBLE_EQ(f[0].value, 1.0);
    EXPECT_EQ(f[0].extra, -48);
    EXPECT_EQ(f[0].aux, 77);
    EXPECT_EQ(a.pos.load(), 30000);
    EXPECT_EQ(AnalysisProbe{a}.winN(), 0);

    // 480 frames lost by the device: 10 ms, zeros flagged as a dropout.
    a.process(planes, 2, 0, 1, 1, 480, 0, 0);
    f = a.queue.drain();
    ASSERT_EQ(f.size(), 1u);
    EXPECT_DOUBLE_EQ(f[0].value, 10.0);
    EXPECT_EQ(f[0].extra, 480);
    EXPECT_EQ(a.pos.load(), 30480);
    EXPECT_EQ(a.frames.load(), 30480);
    EXPECT_EQ(a.ring.rawPos(), 30480);  // once per hole, not once per channel
    EXPECT_EQ(a.ring.env(1, 30100 / 32).flags, 1);

    // 100 frames the pipe dropped: no finding, the overload bit.
    a.process(planes, 2, 0, 1, 1, 0, 100, 0);
    EXPECT_TRUE(a.queue.drain().empty());
    EXPECT_EQ(a.pos.load(), 30580);
    EXPECT_EQ(a.ring.env(0, 30500 / 32).flags, 1 << 11);

    // A block of nothing changes nothing, not even the count.
    const auto blocks = a.blocks.load();
    a.process(planes, 2, 0, 1, 1, 0, 0, 0);
    EXPECT_EQ(a.blocks.load(), blocks);

    // A hole longer than the whole envelope: every entry flagged, positions exact.
    const std::int64_t b = a.ring.bucket();
    const std::int64_t big = b * a.ring.envCap() + b + 1;
    const std::int64_t before = a.pos.load();
    a.process(planes, 2, 0, 1, 1, big, 0, 0);
    EXPECT_EQ(a.pos.load(), before + big);
    EXPECT_EQ(a.ring.rawPos(), before + big);
    EXPECT_EQ(a.ring.envPos(), (before + big) / b);
    // Every held bucket, that is every slot but the open one.
    EXPECT_EQ(a.ring.oldestHeld(), a.ring.envPos() - a.ring.envCap() + 1);
    for (std::int64_t i = a.ring.oldestHeld(); i < a.ring.envPos(); i += 997)
        ASSERT_EQ(a.ring.env(0, i).flags & 1, 1) << i;
}

TEST(AnalysisHelpers, MedianOfLast) {
    Analysis a;
    AnalysisPoke poke{a};
    double hist[16] = {};
    // channel 1, measurements 0...4 in slots 8 + (i mod 8)
    const double m[] = {5, 1, 9, 3, 7};
    for (int i = 0; i < 5; ++i) hist[8 + i] = m[i];
    EXPECT_EQ(poke.median(hist, 1, 5, 3), 7);    // newest three: 9, 3, 7
    EXPECT_EQ(poke.median(hist, 1, 2, 8), 3);    // two: the mean of 5 and 1
    EXPECT_EQ(poke.median(hist, 1, 0, 8), -1);
    EXPECT_EQ(poke.median(hist, 1, 5, 0), -1);
    EXPECT_EQ(poke.median(hist, 1, -3, 3), -1);
    // past the ring's end: measurement 9 sits in slot 1
    for (int i = 0; i < 8; ++i) hist[8 + i] = 100 + i;
    hist[8 + 1] = 0;  // measurement 9
    EXPECT_EQ(poke.median(hist, 1, 10, 3), 100);  // 0, 100 (no. 8), 107 (no. 7)
}

// Every scan filter restarts after a hole, not only those of the block's channels.
TEST(AnalysisHelpers, HoleClearsEveryScanFilter) {
    Analysis a;
    a.fedChannels = 8;
    a.setUp(2, 48000, 30, 0);
    AnalysisPoke poke{a};
    for (int m = 0; m < MAXCH; ++m) poke.scan(m, 1.5);
    a.afterHole(2);
    AnalysisProbe p{a};
    for (int m = 0; m < MAXCH; ++m) {
        EXPECT_EQ(p.scanS1(m), 0) << m;
        EXPECT_EQ(p.scanS2(m), 0) << m;
    }
}

// The measured rate follows the host clock, and a host time before the first
// block (a clock that went back) is no wrapped huge interval.
TEST(AnalysisHelpers, MeasuredRateFromHostTimes) {
    Analysis a;
    a.setUp(1, 48000, 30, 0);
    std::vector<float> z(480, 0.0f);
    const float* planes[1] = {z.data()};
    const std::uint64_t start = 10'000'000'000ull;
    a.process(planes, 1, 480, start, start, 0, 0, 0);
    a.process(planes, 1, 480, start - 1'000'000'000ull, start, 0, 0, 0);
    EXPECT_EQ(a.measuredRate.load(), 0);
    std::uint64_t host = start;
    for (int i = 0; i < 300; ++i) {
        host += 10'000'000;  // 480 frames at 48 kHz
        a.process(planes, 1, 480, host, host, 0, 0, 0);
    }
    // frames counted before the block over the time since the first block
    EXPECT_NEAR(a.measuredRate.load(), 48000, 48000 * 0.01);
    EXPECT_EQ(a.blocks.load(), 302);
    EXPECT_EQ(a.minBlock.load(), 480);
    EXPECT_EQ(a.maxBlock.load(), 480);
}

} // namespace
} // namespace qv
