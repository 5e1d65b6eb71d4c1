// The pulse detector and round-trip match on hand-made pulses with hand-made
// anchors, and the automatic reference and routing retune on the fault bench.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "tests/analysis/fault_bench.h"
#include "analysis/kinds.h"
#include "tests/analysis/probe.h"
#include "audio/pulse_anchors.h"
#include "audio/tone.h"

namespace qv {
namespace {

constexpr double sr = 48000;
constexpr double A = 0.5;  // pulse peak
constexpr std::uint64_t host0 = 7'000'000'000ull;

std::uint64_t hostOf(std::int64_t p) {
    return host0 + static_cast<std::uint64_t>(std::llround(static_cast<double>(p) * 1e9 / sr));
}

// One input channel of a pulse run, fed in blocks of at most 480 frames.
struct PulseRig {
    std::unique_ptr<Analysis> a = std::make_unique<Analysis>();
    std::shared_ptr<PulseAnchors> anchors;
    std::vector<float> x = std::vector<float>(static_cast<std::size_t>(12 * sr), 0.0f);
    std::vector<std::int64_t> sent;  // output frames of the pulses' peaks, ascending
    std::size_t pushed = 0;
    std::int64_t pos = 0;

    explicit PulseRig(bool withAnchors = true) {
        if (withAnchors) anchors = std::make_shared<PulseAnchors>();
        a->loopback = true;
        a->toneMode = false;
        a->smoothSlope = false;
        a->fedChannels = 1;
        a->outLevel = A;
        a->constantSignal = false;
        a->dcCheck = false;
        a->levelCheck = false;
        a->latencyCheck = true;
        a->sameDevice = true;
        a->anchors = anchors;
        a->setUp(1, sr, 30, 0);
    }
    ~PulseRig() { a->anchors.reset(); }

    // A raised-cosine pulse with half-maximum width w peaking at input frame
    // `peak`, sent at output frame peak - delay.
    void pulse(std::int64_t peak, double w, std::int64_t delay, float sign = 1) {
        const double dur = 2 * w;  // half maximum at ±dur/4
        for (std::int64_t t = -static_cast<std::int64_t>(dur); t <= static_cast<std::int64_t>(dur); ++t) {
            if (std::fabs(static_cast<double>(t)) >= dur / 2) continue;
            const double v = A * 0.5 * (1 + std::cos(2 * std::numbers::pi * static_cast<double>(t) / dur));
            // Cut below a quarter of the peak, where the detector ends a pulse: a
            // tail above the start threshold would begin a pulse of its own.
            if (v < 0.25 * A) continue;
            x[static_cast<std::size_t>(peak + t)] += sign * static_cast<float>(v);
        }
        sent.push_back(peak - delay);
    }

    // Processes the input up to (not including) frame `upTo`.
    void feed(std::int64_t upTo) {
        while (pos < upTo) {
            const std::int64_t len = std::min<std::int64_t>(480, upTo - pos);
            // The output has sent every pulse whose frame is before the block's end.
            while (pushed < sent.size() && sent[pushed] < pos + len) {
                if (anchors) anchors->push(PulseAnchor{sent[pushed], hostOf(sent[pushed]), 0});
                ++pushed;
            }
            const float* planes[1] = {x.data() + pos};
            a->process(planes, 1, len, hostOf(pos), hostOf(pos), 0, 0, 0);
            a->queue.drain();
            pos += len;
        }
    }
    Reading r() const { return a->reading(0); }
};

// Three pulses one second apart, 1000 samples of round trip, widths around
// the accepted 0.25 L ... 0.9 L (12 ... 43.2 samples at 48 kHz).
TEST(PulseDetector, HalfMaximumWidths) {
    struct Case {
        double width;
        bool measured;
    };
    const Case cases[] = {{30, true}, {10, false}, {45, false}, {13, true}, {43, true}, {44, false}, {11, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE("width " + std::to_string(c.width));
        PulseRig rig;
        for (int k = 1; k <= 3; ++k) rig.pulse(k * 48000 + 1000, c.width, 1000);
        rig.feed(4 * 48000);
        const Reading r = rig.r();
        EXPECT_EQ(r.pulses, c.measured ? 3 : 0);
        if (c.measured) {
            EXPECT_NEAR(r.latencyCount, 1000, 1e-6);  // a symmetric pulse: its centre is its peak
            EXPECT_NEAR(r.latency, 1000, 0.01);
            EXPECT_EQ(AnalysisProbe{*rig.a}.latAt(0), 3 * 48000 + 1000);
        } else {
            EXPECT_EQ(r.latency, -1);
        }
    }
}

// A pulse that is still rising after span (4 L = 192 samples) is given up
// there like any other, and the detector is then blind for L samples.
TEST(PulseDetector, RisingPastTheSpanIsGivenUp) {
    PulseRig rig;
    constexpr std::int64_t P0 = 30000;
    for (std::int64_t i = 0; i < 300; ++i) rig.x[P0 + i] = static_cast<float>(0.02 + 0.001 * static_cast<double>(i));
    AnalysisProbe p{*rig.a};
    rig.feed(P0 + 193);  // up to p - pStart = 192
    EXPECT_EQ(p.pState(0), 1);
    rig.feed(P0 + 194);  // p - pStart = 193 > 192
    EXPECT_EQ(p.pState(0), 0);
    EXPECT_EQ(p.pulseHold(0), 48);
    rig.feed(P0 + 242);  // the 48 blind samples
    EXPECT_EQ(p.pState(0), 0);
    EXPECT_EQ(p.pulseHold(0), 0);
    rig.feed(P0 + 243);  // still above the threshold: a new start
    EXPECT_EQ(p.pState(0), 1);
}

// No anchors: pulses are found but never recorded. A round trip of 0.95 s
// or more never matches; one just below does.
TEST(PulseMatch, AnchorsAndTheLongestRoundTrip) {
    struct Case {
        const char* name;
        bool anchors;
        std::int64_t delay;
        std::int32_t pulses;
    };
    const Case cases[] = {{"no anchors", false, 1000, 0},
                          {"0.95 s and one", true, 45601, 0},
                          {"just under 0.95 s", true, 45500, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PulseRig rig(c.anchors);
        for (int k = 0; k < 3; ++k) rig.pulse(30000 + k * 48000 + c.delay, 30, c.delay);
        rig.feed(30000 + 3 * 48000 + c.delay + 1000);
        EXPECT_EQ(rig.r().pulses, c.pulses);
        if (c.pulses > 0) {
            EXPECT_NEAR(rig.r().latencyCount, static_cast<double>(c.delay), 1e-6);
        }
    }
}

// The reference is the median of the newest three frame counts at the
// fourth pulse; the change follows later medians; latency is the median of 8.
TEST(PulseMatch, ReferenceAtTheFourthPulseAndDrift) {
    PulseRig rig;
    const std::int64_t delays[] = {1000, 1000, 1000, 1000, 1003, 1003};
    struct After {
        double ref, delta, count, latency;
    };
    const After want[] = {{-1, 0, 1000, 1000},   {-1, 0, 1000, 1000},   {-1, 0, 1000, 1000},
                          {1000, 0, 1000, 1000}, {1000, 0, 1000, 1000}, {1000, 3, 1003, 1000}};
    for (int k = 0; k < 6; ++k) rig.pulse(30000 + k * 48000 + delays[k], 30, delays[k]);
    for (int k = 0; k < 6; ++k) {
        SCOPED_TRACE("after pulse " + std::to_string(k + 1));
        rig.feed(30000 + k * 48000 + 2000);
        const Reading r = rig.r();
        EXPECT_EQ(r.pulses, k + 1);
        EXPECT_NEAR(r.latencyRef, want[k].ref, 1e-6);
        EXPECT_NEAR(r.latencyDelta, want[k].delta, 1e-6);
        EXPECT_NEAR(r.latencyCount, want[k].count, 1e-6);
        EXPECT_NEAR(r.latency, want[k].latency, 0.01);
    }
}

// Polarity: 0 after one pulse; -1 when more than half of the newest are negative.
TEST(PulseMatch, Polarity) {
    struct Case {
        std::vector<float> signs;
        std::int32_t polarity;
    };
    const Case cases[] = {{{-1}, 0}, {{-1, -1, 1}, -1}, {{1, -1, -1}, -1}, {{-1, 1, 1}, 1}, {{-1, 1}, 1}, {{-1, -1}, -1}};
    for (const Case& c : cases) {
        PulseRig rig;
        std::string name;
        for (std::size_t k = 0; k < c.signs.size(); ++k) {
            rig.pulse(30000 + static_cast<std::int64_t>(k) * 48000 + 1000, 30, 1000, c.signs[k]);
            name += c.signs[k] < 0 ? "-" : "+";
        }
        SCOPED_TRACE(name);
        rig.feed(30000 + static_cast<std::int64_t>(c.signs.size()) * 48000);
        EXPECT_EQ(rig.r().pulses, static_cast<std::int32_t>(c.signs.size()));
        EXPECT_EQ(rig.r().polarity, c.polarity);
    }
}

// ---- references and the routing retune, on the fault bench

// Fed channels at the given levels (tones at -20 dBFS, scaled): at window 60
// every fed channel gets one common reference.
TEST(AutomaticReference, OneValueForEveryFedChannel) {
    struct Case {
        std::vector<double> levels;
        double reference;
    };
    const Case cases[] = {{{-20, -10}, -10}, {{-20, -12, -10}, -12}, {{-10, -14, -20, -12}, -13}};
    for (const Case& c : cases) {
        bench::Stream s;
        s.channels = static_cast<int>(c.levels.size());
        s.seconds = 5.5;
        for (int ch = 0; ch < s.channels; ++ch) {
            s.faults.push_back({bench::Inject::gain, ch, 0, 0, std::pow(10.0, (c.levels[ch] + 20) / 20)});
        }
        std::int64_t due = 0;
        const auto out = bench::run(s, [&](const Analysis& a) { due = a.referenceDue.load(); });
        SCOPED_TRACE("reference " + std::to_string(c.reference));
        EXPECT_EQ(due, INT64_MAX);
        for (int ch = 0; ch < s.channels; ++ch) EXPECT_NEAR(out.readings[ch].reference, c.reference, 0.01) << ch;
    }
}

TEST(AutomaticReference, NoLevelsRetriesASecondLater) {
    bench::Stream s;
    s.channels = 2;
    s.seconds = 5.5;  // 66 windows
    s.faults.push_back({bench::Inject::dead, -1, 0});
    std::int64_t due = 0;
    const auto out = bench::run(s, [&](const Analysis& a) { due = a.referenceDue.load(); });
    EXPECT_EQ(due, 72);
    for (const Reading& r : out.readings) EXPECT_EQ(r.reference, -999);
}

// By hand: only the channels with a level get one (their own); the
// automatic reference is off until the references are cleared.
TEST(HandSetReference, OnlyChannelsWithALevel) {
    Analysis a;
    a.setUp(4, sr, 30, 0);
    a.readings[0].level.store(-12);
    a.readings[2].level.store(-18);
    EXPECT_EQ(a.calibrate(), 2);
    EXPECT_EQ(a.reference[0].load(), -12);
    EXPECT_EQ(a.reference[1].load(), -999);
    EXPECT_EQ(a.reference[2].load(), -18);
    EXPECT_EQ(a.reference[3].load(), -999);
    EXPECT_TRUE(a.referenceManual.load());
    EXPECT_EQ(a.referenceDue.load(), INT64_MAX);
    a.windows.store(100);
    a.clearReference();
    for (int c = 0; c < MAXCH; ++c) ASSERT_EQ(a.reference[c].load(), -999) << c;
    EXPECT_FALSE(a.referenceManual.load());
    EXPECT_EQ(a.referenceDue.load(), 160);
}

// Input 3 receives output 5's tone: its source becomes 5, it is retuned to
// tone 5 and then tracks that tone's level like any other channel.
TEST(RoutingScan, RetunesToTheToneThatArrives) {
    bench::Stream s;
    s.channels = 6;
    s.seconds = 6;
    s.faults.push_back({bench::Inject::swap, 3, 0, 0, 0, 5});
    std::int64_t tone3 = -1;
    double hz3 = 0;
    const auto out = bench::run(s, [&](const Analysis& a) {
        tone3 = a.toneOf[3].load();
        hz3 = a.toneFrequency(3);
    });
    EXPECT_EQ(out.readings[3].source, 5);
    EXPECT_EQ(out.readings[5].source, 3);
    EXPECT_EQ(tone3, 5);
    EXPECT_DOUBLE_EQ(hz3, Tone::hz(5, sr));
    EXPECT_NEAR(out.readings[3].level, -20, 0.01);
    for (const RawFinding& f : out.findings) {
        EXPECT_NE(f.kind, kind::drift) << f.channel;
        if (f.kind == kind::routing) {
            EXPECT_GT(f.sample, 48 * 4000);
            EXPECT_EQ(f.value, f.channel == 3 ? 5 : 3);
        }
    }
}

} // namespace
} // namespace qv
