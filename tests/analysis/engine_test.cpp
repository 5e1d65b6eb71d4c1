#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "analysis/analysis.h"
#include "audio/generator.h"
#include "audio/tone.h"
#include "analysis/probe.h"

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

} // namespace
} // namespace qv
