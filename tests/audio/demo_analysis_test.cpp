// The demo source through the analysis engine: every fault of the script shows
// as the raw finding it implies, on its channel and at its time, and nothing else.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/kinds.h"
#include "audio/demo_source.h"
#include "tests/audio/demo_setup.h"

namespace qv {
namespace {

constexpr double sr = 48000;

struct DemoRun {
    std::unique_ptr<Analysis> analysis = std::make_unique<Analysis>();
    DemoSource demo;
    std::vector<RawFinding> found;

    DemoRun(std::int64_t nch, bool pulse) {
        test::connectDemo(*analysis, demo, nch, sr, pulse);
    }
    void runTo(double seconds) {
        demo.runFast(seconds, [this] {
            for (const RawFinding& f : analysis->queue.drain()) found.push_back(f);
        });
    }
};

std::string describe(const RawFinding& f) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "kind %d channel %d at %.4f s value %g extra %g", f.kind, f.channel,
                  static_cast<double>(f.sample) / sr, f.value, f.extra);
    return buf;
}

// One scripted event: a finding of `kind` on `channel` between `from` and `to`
// seconds. `count` > 0: exactly that many; 0: any number (also none).
struct Expect {
    std::int32_t kind;
    std::int32_t channel;
    double from, to;
    int count;
    double vmin = -1e300, vmax = 1e300;
};

bool matches(const Expect& e, const RawFinding& f) {
    const double t = static_cast<double>(f.sample) / sr;
    return f.kind == e.kind && f.channel == e.channel && t >= e.from && t <= e.to && f.value >= e.vmin &&
           f.value <= e.vmax;
}

TEST(DemoThroughAnalysis, ToneScriptGivesItsFindingsAndNothingElse) {
    constexpr std::int32_t nch = 16, spare = nch - 1;  // the last channel carries no injected faults
    DemoRun run(nch, false);
    run.runTo(60);

    std::vector<Expect> table;
    // The stream skips 96 frames after the block that reaches each 11 s: a 2 ms dropout.
    for (int m = 1; m <= 5; ++m) table.push_back({kind::dropout, -1, 11.0 * m, 11.0 * m + 0.03, 1, 1.99, 2.01});
    // 2 ms holes every 3 s, moving on by one channel.
    for (int k = 1; k <= 19; ++k) {
        if (k % nch == spare) continue;
        table.push_back({kind::gap, k % nch, 3.0 * k - 0.001, 3.0 * k + 0.001, 1, 1.9, 2.1});
    }
    // 0.3 s of silence on channel 0 from 40 s: a gap, and dead once 30 ms of it have passed.
    table.push_back({kind::gap, 0, 40.0, 40.001, 1, 299, 301});
    table.push_back({kind::dead, 0, 40.0, 40.02, 0});
    // The last channel dies after 20 s, and stays dead.
    table.push_back({kind::dead, spare, 20.0, 20.05, 0});
    table.push_back({kind::dead, spare, 20.0, 60.0, 0});
    // Spikes every 7 s on channel 3k mod nch.
    for (int k = 1; k <= 8; ++k) {
        if ((3 * k) % nch == spare) continue;
        table.push_back({kind::glitch, (3 * k) % nch, 7.0 * k - 0.001, 7.0 * k + 0.005, 1});
    }
    // Phase steps at 13.5 s, 26.5 s, 39.5 s, 52.5 s on every live channel.
    for (double t : {13.5, 26.5, 39.5, 52.5}) {
        for (int c = 0; c < nch; ++c) {
            if (c == spare && t > 20) continue;
            table.push_back({kind::glitch, c, t - 0.001, t + 0.005, 1});
        }
    }
    // 5 ms clips every 19 s on channel 5k mod nch.
    for (int k = 1; k <= 3; ++k) {
        if ((5 * k) % nch == spare) continue;
        table.push_back({kind::clip, (5 * k) % nch, 19.0 * k, 19.0 * k + 0.006, 1});
    }
    // The lasting faults, reported window after window.
    const std::vector<std::pair<std::int32_t, std::int32_t>> lasting = {
        {kind::bits, 3}, {kind::noise, 2}, {kind::level, 4}, {kind::routing, 5},
        {kind::routing, 6}, {kind::drift, 1}, {kind::dc, 7},
    };
    for (auto [k, c] : lasting) table.push_back({k, c, 0.5, 60.0, 0});

    // Findings that end the run (a hole at 60 s still open) are not judged.
    std::vector<RawFinding> judged;
    for (const RawFinding& f : run.found) {
        if (static_cast<double>(f.sample) / sr < 59.9) judged.push_back(f);
    }
    EXPECT_EQ(run.analysis->queue.missed.load(), 0);

    for (const Expect& e : table) {
        int n = 0;
        for (const RawFinding& f : judged) n += matches(e, f) ? 1 : 0;
        if (e.count > 0) {
            EXPECT_EQ(n, e.count) << "kind " << e.kind << " channel " << e.channel << " from " << e.from << " s";
        }
    }
    // Required at least once: every lasting fault, the dead last channel, channel 0's dead.
    for (auto [k, c] : lasting) {
        bool any = false;
        for (const RawFinding& f : judged) any = any || (f.kind == k && f.channel == c);
        EXPECT_TRUE(any) << "no finding of kind " << k << " on channel " << c;
    }
    for (const Expect& e : {Expect{kind::dead, spare, 20.0, 20.05, 0}, Expect{kind::dead, 0, 40.0, 40.02, 0}}) {
        bool any = false;
        for (const RawFinding& f : judged) any = any || matches(e, f);
        EXPECT_TRUE(any) << "no dead finding on channel " << e.channel << " at " << e.from << " s";
    }
    // Nothing the script does not put there.
    for (const RawFinding& f : judged) {
        bool expected = false;
        for (const Expect& e : table) expected = expected || matches(e, f);
        EXPECT_TRUE(expected) << "unexpected " << describe(f);
    }
}

// Pulse mode: a round trip of 1061 samples (channel 3: 1125), channel 2 inverted,
// 512 samples more after 30 s.
TEST(DemoThroughAnalysis, PulseModeGivesLatencyAndPolarity) {
    constexpr std::int32_t nch = 8;
    DemoRun run(nch, true);
    run.runTo(20);
    for (std::int32_t c = 0; c < nch; ++c) {
        const Reading r = run.analysis->reading(c);
        EXPECT_NEAR(r.latency, c == 3 ? 1125 : 1061, 0.5) << c;
        EXPECT_EQ(r.polarity, c == 2 ? -1 : 1) << c;
    }
    for (const RawFinding& f : run.found) {
        EXPECT_TRUE(f.kind == kind::polarity && f.channel == 2) << "unexpected " << describe(f);
    }
    run.found.clear();
    run.runTo(40);
    std::vector<int> jumps(nch, 0);
    for (std::int32_t c = 0; c < nch; ++c) {
        const Reading r = run.analysis->reading(c);
        EXPECT_NEAR(r.latency, c == 3 ? 1637 : 1573, 0.5) << c;
        EXPECT_EQ(r.polarity, c == 2 ? -1 : 1) << c;
    }
    for (const RawFinding& f : run.found) {
        if (f.kind == kind::latency && f.channel >= 0 && f.channel < nch &&
            static_cast<double>(f.sample) / sr > 30.0) {
            ++jumps[static_cast<std::size_t>(f.channel)];
            continue;
        }
        EXPECT_TRUE(f.kind == kind::polarity && f.channel == 2) << "unexpected " << describe(f);
    }
    for (std::int32_t c = 0; c < nch; ++c) EXPECT_GT(jumps[static_cast<std::size_t>(c)], 0) << c;
}

} // namespace
} // namespace qv
