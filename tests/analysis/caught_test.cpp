// Every injected fault gives its finding: kind, channel, sample and value
// as the detectors define them, at every sensitivity that should catch it.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <optional>
#include <string>

#include "tests/analysis/fault_bench.h"
#include "analysis/kinds.h"
#include "audio/tone.h"

namespace qv {
namespace {

using bench::Inject;
using bench::Injection;
using bench::Stream;

constexpr double pi = std::numbers::pi;
constexpr double sr = 48000;
constexpr std::int64_t T = 100000;  // well after settling and the first windows

// The tone of channel c at 48 kHz, as the generator renders it.
double omegaOf(int c) { return 2 * pi * Tone::hz(c, sr) / sr; }

struct Expect {
    std::int32_t kind;
    int channel;
    std::int64_t sample;
    std::int64_t sampleTol;  // a sample for per-block kinds, a window for per-window kinds
    std::optional<double> value = std::nullopt;
    double valueTol = 0;
    std::optional<double> extra = std::nullopt;
    double extraTol = 0;
    std::optional<std::int32_t> how = std::nullopt;
    std::optional<double> aux = std::nullopt;  // exact
};

struct Case {
    std::string name;
    Stream stream;
    std::vector<int> sensitivities;
    std::vector<Expect> expect;
};

std::string describe(const RawFinding& f) {
    return "kind " + std::to_string(f.kind) + " ch " + std::to_string(f.channel) + " sample " +
           std::to_string(f.sample) + " value " + std::to_string(f.value) + " extra " + std::to_string(f.extra) +
           " how " + std::to_string(f.how);
}

bool matches(const RawFinding& f, const Expect& e) {
    if (f.kind != e.kind || f.channel != e.channel) return false;
    if (std::llabs(f.sample - e.sample) > e.sampleTol) return false;
    if (e.how && f.how != *e.how) return false;
    if (e.aux && f.aux != *e.aux) return false;
    if (e.value && std::fabs(f.value - *e.value) > e.valueTol) return false;
    if (e.extra && std::fabs(f.extra - *e.extra) > e.extraTol) return false;
    return true;
}

void check(const Case& c) {
    for (int sens : c.sensitivities) {
        Stream s = c.stream;
        s.sensitivity = sens;
        const bench::Outcome out = bench::run(s);
        SCOPED_TRACE(c.name + ", sensitivity " + std::to_string(sens));
        for (const Expect& e : c.expect) {
            bool found = false;
            for (const RawFinding& f : out.findings) found = found || matches(f, e);
            if (!found) {
                std::string all;
                for (const RawFinding& f : out.findings) all += "\n  " + describe(f);
                ADD_FAILURE() << "missing kind " << e.kind << " on channel " << e.channel << " near sample "
                              << e.sample << "; findings:" << all;
            }
        }
        EXPECT_EQ(out.missed, 0);
    }
}

Stream tones(int channels = 4, double seconds = 8) {
    Stream s;
    s.signal = TestSignal::tonePerChannel;
    s.channels = channels;
    s.seconds = seconds;
    return s;
}

Stream with(Stream s, std::vector<Injection> f) {
    s.faults = std::move(f);
    return s;
}

const std::vector<int> all = {0, 1, 2};

// ---- per-block kinds: silence, holes, glitches, clips

TEST(Caught, SilenceAndHoles) {
    const std::vector<Case> cases = {
        // 480 zero samples: a gap of 10 ms starting at its first sample.
        {"zeros", with(tones(), {{Inject::zeros, 1, T, 480}}), all,
         {{kind::gap, 1, T, 1, 10.0, 0.05, 480, 2}}},
        // 480 frames never delivered: one dropout for the stream, 10 ms.
        {"time gap", with(tones(), {{Inject::timeGap, 0, T, 480}}), all,
         {{kind::dropout, -1, T, 0, 10.0, 1e-9, 480, 0}}},
        // A channel that falls silent 1000 samples into a window: the per-block
        // finding at the sample before the silence, the window's drop moment at
        // the end of the last active window, and from 3 s later the silent channel.
        {"dead", with(tones(), {{Inject::dead, 2, T + 1000}}), all,
         {{kind::dead, 2, T + 999, 1, 0.0, 0, -2, 0},
          {kind::dead, 2, T + 4000, 0, 0.0, 0, -2, 0},
          {kind::dead, 2, T + 4000, 0, -240.0, 1e-9, 0.0, 0}}},
    };
    for (const Case& c : cases) check(c);
}

TEST(Caught, Glitches) {
    const double c0 = 2 * std::cos(omegaOf(0));
    // A spike s on a predicted tone leaves residuals s, -c·s, s: the largest is c·s.
    const double spike = 0.05;
    Stream noise;
    noise.signal = TestSignal::white;
    noise.channels = 2;
    noise.seconds = 6;
    // A repeated block of 512 samples starting on a block boundary.
    const std::int64_t blockAt = 512 * 200;
    const std::vector<Case> cases = {
        {"spike", with(tones(), {{Inject::spike, 0, T, 0, spike}}), all,
         {{kind::glitch, 0, T, 0, c0 * spike, 1e-4, std::nullopt, 0, 1, static_cast<double>(T % 512)}}},
        // An offset of 0.05 appearing: a residual of 0.05 where it starts.
        {"step", with(tones(), {{Inject::step, 0, T, 2000, 0.05}}), all,
         {{kind::glitch, 0, T, 0, 0.05, 1e-4, std::nullopt, 0, 1}}},
        {"dropped sample", with(tones(), {{Inject::dropSample, 1, T}}), all, {{kind::glitch, 1, T, 1}}},
        {"repeated sample", with(tones(), {{Inject::repeatSample, 3, T}}), all, {{kind::glitch, 3, T + 1, 1}}},
        // Without a tone to predict, the step test against 2.5 × factor × the learned
        // slew (about 0.09 for white noise at level 0.1): 1.2 is above Normal's and
        // Strict's limit, 3 above Relaxed's too.
        {"step in noise", with(noise, {{Inject::spike, 1, T, 0, 1.2}}), {1, 2},
         {{kind::glitch, 1, T, 0, std::nullopt, 0, std::nullopt, 0, 0}}},
        {"big step in noise", with(noise, {{Inject::spike, 0, T, 0, 3.0}}), all,
         {{kind::glitch, 0, T, 0, std::nullopt, 0, std::nullopt, 0, 0}}},
        {"repeated block", with(noise, {{Inject::repeatBlock, -1, blockAt, 512}}), all,
         {{kind::glitch, 0, blockAt, 0, 0.0, 0, -1, 0, 0}, {kind::glitch, 1, blockAt, 0, 0.0, 0, -1, 0, 0}}},
    };
    for (const Case& c : cases) check(c);
}

// A slip at a crest of the tone leaves residuals of about A·ω (the pair test's
// measure) and A·ω² (one sample's): below the jump limits when ω is smaller than
// the sensitivity's jump floor. Then the phase tracking sees the lasting jump
// of one sample's phase step: a slip of 1 sample, + for a lost sample.
TEST(Caught, SlipByPhase) {
    struct Row {
        double rate;
        int sensitivity;
    };
    for (const Row row : {Row{96000, 0}, Row{192000, 1}}) {
        const double w = 2 * pi * Tone::fixed(row.rate) / row.rate;
        const std::int64_t N = Tone::windowSize(row.rate);
        const std::int64_t W = 25 * N;  // a window start
        std::int64_t at = W + N / 10;
        for (std::int64_t n = W + N / 10; n < W + N / 5; ++n) {
            if (std::fabs(std::cos(w * (static_cast<double>(n) + 0.5))) <
                std::fabs(std::cos(w * (static_cast<double>(at) + 0.5)))) {
                at = n;
            }
        }
        Stream s;
        s.signal = TestSignal::sameTone;
        s.channels = 2;
        s.seconds = 5;
        s.sr = row.rate;
        Expect slip{kind::glitch, 0, W, 0, 1.0, 0.05, std::nullopt, 0, 2};
        check({"dropped sample at a crest", with(s, {{Inject::dropSample, 0, at}}), {row.sensitivity}, {slip}});
        check({"repeated sample at a crest", with(s, {{Inject::repeatSample, 0, at}}), {row.sensitivity}, {slip}});
        // the sign: a lost sample puts the phase ahead, a repeated one behind
        for (auto [kindOf, sign] : {std::pair{Inject::dropSample, 1.0}, std::pair{Inject::repeatSample, -1.0}}) {
            s.sensitivity = row.sensitivity;
            s.faults = {{kindOf, 0, at}};
            bool seen = false;
            for (const auto& f : bench::run(s).findings) {
                if (f.kind == kind::glitch && f.how == 2) {
                    EXPECT_NEAR(f.aux, sign, 0.05);
                    seen = true;
                }
            }
            EXPECT_TRUE(seen);
        }
    }
}

TEST(Caught, Clip) {
    // Twelve times the level, clamped at full scale: the third sample at or above
    // the threshold reports, with its magnitude 1.
    Stream s = with(tones(), {{Inject::clip, 0, T, 4000, 12.0}});
    const auto in = bench::render(s);
    std::int64_t third = -1;
    int seen = 0;
    for (std::int64_t n = T; n < T + 4000 && third < 0; ++n) {
        if (std::fabs(in[0][n]) >= 0.9995f && ++seen == 3) third = n;
    }
    ASSERT_GT(third, 0);
    check({"clip", s, all, {{kind::clip, 0, third, 0, 1.0, 1e-6}}});
}

// ---- per-window kinds

TEST(Caught, Measurements) {
    // White noise of rms sigma on a tone of amplitude A: S/N = 10·log10(A²/2 / sigma²).
    const double A = 0.1;
    auto sigmaFor = [&](double snr) { return std::sqrt(A * A / 2 / std::pow(10.0, snr / 10)); };
    Stream eight = tones(8, 8);
    const std::vector<Case> cases = {
        {"noise 35 dB", with(tones(), {{Inject::noise, 0, 0, 0, sigmaFor(35)}}), all,
         {{kind::noise, 0, 6 * 48000, 2 * 48000, 35.0, 0.5}}},
        {"noise 55 dB", with(tones(), {{Inject::noise, 2, 0, 0, sigmaFor(55)}}), {1, 2},
         {{kind::noise, 2, 6 * 48000, 2 * 48000, 55.0, 0.5}}},
        {"dc 0.004", with(tones(), {{Inject::dc, 0, 0, 0, 0.004}}), {1, 2},
         {{kind::dc, 0, 7 * 48000, 48000, 20 * std::log10(0.004), 0.05, 0.004, 2e-5}}},
        {"dc 0.02", with(tones(), {{Inject::dc, 1, 0, 0, 0.02}}), all,
         {{kind::dc, 1, 7 * 48000, 48000, 20 * std::log10(0.02), 0.05, 0.02, 1e-4}}},
        // Channels 1 and 2 swapped: each reports the other's output channel.
        {"swap", with(tones(), {{Inject::swap, 1, 0, 0, 0, 2}}), all,
         {{kind::routing, 1, 6 * 48000, 2 * 48000, 2.0, 0}, {kind::routing, 2, 6 * 48000, 2 * 48000, 1.0, 0}}},
        // Bit depth: five float channels set the majority ("finer than 24 bits").
        {"bits", with(eight, {{Inject::bits, 1, 0, 0, 16}, {Inject::bits, 2, 0, 0, 20}, {Inject::bits, 3, 0, 0, 24}}),
         all, {{kind::bits, 1, 6 * 48000, 2 * 48000, 16.0, 0, 0.0, 0}, {kind::bits, 2, 6 * 48000, 2 * 48000, 20.0, 0, 0.0, 0}}},
    };
    for (const Case& c : cases) check(c);
}

// The majority of three 24-bit and three 16-bit channels (and two finer than
// 24 bits) is 16: equal counts go to the later of 0, 24, 20, 16. Against it
// nothing is reported; a 16-bit channel among 24-bit ones is.
TEST(Caught, MajorityBitDepth) {
    Stream s = tones(8, 5);
    for (int c = 0; c < 3; ++c) s.faults.push_back({Inject::bits, c, 0, 0, 24});
    for (int c = 3; c < 6; ++c) s.faults.push_back({Inject::bits, c, 0, 0, 16});
    auto out = bench::run(s);
    EXPECT_EQ(out.majorityBits, 16);
    for (const auto& f : out.findings) EXPECT_NE(f.kind, kind::bits) << f.channel;
    EXPECT_EQ(out.readings[0].bits, 24);
    EXPECT_EQ(out.readings[4].bits, 16);
    EXPECT_EQ(out.readings[7].bits, 0);

    s.faults.clear();
    for (int c = 0; c < 8; ++c) s.faults.push_back({Inject::bits, c, 0, 0, c == 5 ? 16.0 : 24.0});
    out = bench::run(s);
    EXPECT_EQ(out.majorityBits, 24);
    bool seen = false;
    for (const auto& f : out.findings) {
        ASSERT_EQ(f.kind, kind::bits);
        EXPECT_EQ(f.channel, 5);
        EXPECT_EQ(f.value, 16);
        EXPECT_EQ(f.extra, 24);
        seen = true;
    }
    EXPECT_TRUE(seen);
}

TEST(Caught, LevelChange) {
    // +4 dB on channel 0 after the automatic reference (window 60): the smoothed
    // deviation climbs towards 4 dB; the last finding of the run is within 0.1 dB.
    Stream s = with(tones(4, 12), {{Inject::gain, 0, 6 * 48000, 0, std::pow(10.0, 4.0 / 20)}});
    for (int sens : {1, 2}) {
        s.sensitivity = sens;
        const auto out = bench::run(s);
        const RawFinding* last = nullptr;
        for (const auto& f : out.findings) {
            if (f.kind == kind::level) {
                EXPECT_EQ(f.channel, 0);
                EXPECT_GT(f.sample, 6 * 48000);
                last = &f;
            }
        }
        ASSERT_NE(last, nullptr) << "sensitivity " << sens;
        EXPECT_NEAR(last->value, 4.0, 0.1);
        EXPECT_NEAR(last->extra, -20.0, 0.01);  // the reference: the tone's level
    }
    s.sensitivity = 0;  // ±6 dB tolerates it
    for (const auto& f : bench::run(s).findings) EXPECT_NE(f.kind, kind::level);
}

TEST(Caught, Drift) {
    // The input clock 300 ppm slow: every tone reads 300 ppm high.
    Stream s = with(tones(4, 10), {{Inject::ppm, -1, 0, 0, 300}});
    for (int sens : all) {
        s.sensitivity = sens;
        const auto out = bench::run(s);
        for (int c = 0; c < 4; ++c) {
            SCOPED_TRACE(c);
            EXPECT_NEAR(out.readings[c].ppm, 300, 1);
            const RawFinding* last = nullptr;
            for (const auto& f : out.findings) {
                if (f.kind == kind::drift && f.channel == c) last = &f;
            }
            ASSERT_NE(last, nullptr);
            EXPECT_NEAR(last->value, 300, 1);
        }
    }
}

// ---- the round trip

Stream pulses(double seconds = 10) {
    Stream s;
    s.signal = TestSignal::pulse;
    s.channels = 2;
    s.seconds = seconds;
    return s;
}

TEST(Caught, RoundTrip) {
    constexpr std::int64_t D = 1234;
    // Every pulse comes back D samples late; channel 1 inverted.
    Stream s = with(pulses(), {{Inject::delay, -1, 0, D}, {Inject::gain, 1, 0, 0, -1.0}});
    for (int sens : all) {
        s.sensitivity = sens;
        const auto out = bench::run(s);
        for (int c = 0; c < 2; ++c) {
            SCOPED_TRACE(c);
            const Reading& r = out.readings[c];
            EXPECT_NEAR(r.latencyCount, D, 1e-6);  // frames: exact for a whole-sample delay
            EXPECT_NEAR(r.latency, D, 0.1);        // host times, rounded to ns
            EXPECT_NEAR(r.latencyHal, D, 0.1);
            EXPECT_NEAR(r.latencyRef, D, 1e-6);
            EXPECT_NEAR(r.latencyDelta, 0, 1e-6);
            EXPECT_GE(r.pulses, 8);
            EXPECT_EQ(r.polarity, c == 1 ? -1 : 1);
        }
        bool polarity = false;
        for (const auto& f : out.findings) {
            ASSERT_NE(f.kind, kind::latency);
            if (f.kind == kind::polarity) {
                EXPECT_EQ(f.channel, 1);
                EXPECT_EQ(f.value, -1);
                // at the newest pulse's centre: second k's peak (frame 24) plus the delay
                EXPECT_EQ((f.sample - D - 24) % 48000, 0) << f.sample;
                polarity = true;
            }
        }
        EXPECT_TRUE(polarity);
    }
}

TEST(Caught, LatencyChange) {
    // The round trip grows by 3 samples after 7 s: a latency finding with the
    // new measurement and a change of +3 against the reference of the first pulses.
    Stream s = with(pulses(12), {{Inject::delay, -1, 0, 1234}, {Inject::delay, -1, 7 * 48000 - 20000, 3}});
    const auto out = bench::run(s);
    bool seen = false;
    for (const auto& f : out.findings) {
        if (f.kind != kind::latency) continue;
        EXPECT_NEAR(f.value, 1237, 0.1);
        EXPECT_NEAR(f.extra, 3, 1e-6);
        EXPECT_GT(f.sample, 7 * 48000);
        seen = true;
    }
    EXPECT_TRUE(seen);
    EXPECT_NEAR(out.readings[0].latencyDelta, 3, 1e-6);
}

} // namespace
} // namespace qv
