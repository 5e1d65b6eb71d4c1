// The whole road against the test server: generator → output unit → cable
// (delay D, faults) → input unit → capture pipe → analysis thread → analysis.
#include "analysis/analysis.h"
#include "analysis/kinds.h"
#include "analysis/analysis_thread.h"
#include "audio/device_watcher.h"
#include "audio/devices.h"
#include "audio/input.h"
#include "audio/input_pipe.h"
#include "audio/output.h"
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "tests/platform/audio/jack_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>

namespace qv {
namespace {

namespace pa = platform::audio;
using test::Cable;

std::string describe(const RawFinding& f) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "kind %d channel %d at %.4f s value %g extra %g", f.kind, f.channel,
                  static_cast<double>(f.sample) / 48000, f.value, f.extra);
    return buf;
}

struct LoopRun {
    std::unique_ptr<Cable> cable;
    std::uint32_t dev = 0;
    Output out;
    Input in;
    CycleShare share;
    InputPipe pipe;
    std::unique_ptr<Analysis> analysis = std::make_unique<Analysis>();
    AnalysisThread thread;
    std::vector<RawFinding> found;
    bool started = false;
    double period = 0; // the server's buffer, frames

    // Opens the cable and sets the run up the way the controller does for a
    // loopback test of one device.
    ::testing::AssertionResult start(bool pulse, std::uint32_t delay, int channels = 2,
                                     const std::function<void(Cable&)>& faults = {}) {
        cable = Cable::open({test::uniqueName("cable"), channels, delay});
        if (!cable) return ::testing::AssertionFailure() << "no cable";
        if (faults) faults(*cable);
        period = test::serverPeriod();
        dev = pa::AudioSystem::shared().idForName(cable->name());
        if (!test::eventually([&] { return Devices::channelCount(dev, true) == channels; }))
            return ::testing::AssertionFailure() << "cable not listed";
        out.gen.kind = pulse ? TestSignal::pulse : TestSignal::tonePerChannel;
        out.gen.level = pulse ? 0.5 : 0.1;
        out.prepare(dev, channels);
        in.prepare(dev);
        Analysis& a = *analysis;
        a.loopback = true;
        a.toneMode = !pulse;
        a.smoothSlope = !pulse;
        a.fixedFrequency = 0;
        a.fedChannels = channels;
        a.outLevel = out.gen.level.load();
        a.constantSignal = !pulse;
        a.dcCheck = !pulse;
        a.levelCheck = !pulse;
        a.latencyCheck = pulse;
        a.anchors = out.anchors;
        a.sameDevice = true;
        a.latencyTolerance = 0.5;
        a.setUp(in.channels, in.sr, 30, 0);
        if (!pipe.setUp(in.channels, in.sr, in.maxFrames)) return ::testing::AssertionFailure() << "pipe";
        in.setOnAudio(&InputPipe::writeTo, &pipe);
        share.reset(static_cast<std::uint64_t>(period / in.sr * 1e9));
        out.cycle = &share;
        in.cycle = &share;
        if (!thread.start(pipe, a)) return ::testing::AssertionFailure() << "analysis thread";
        out.start();
        in.start();
        started = true;
        return ::testing::AssertionSuccess();
    }
    // Runs for `seconds` of the analysis' own position, collecting findings.
    bool runTo(double seconds, double limit = 60) {
        const auto end = static_cast<std::int64_t>(seconds * 48000);
        return test::eventually(
            [&] {
                for (const RawFinding& f : analysis->queue.drain()) found.push_back(f);
                return analysis->pos.load() >= end;
            },
            std::chrono::milliseconds(static_cast<std::int64_t>(limit * 1000)));
    }
    template <class P>
    bool until(P pred, double limit = 20) {
        return test::eventually(
            [&] {
                for (const RawFinding& f : analysis->queue.drain()) found.push_back(f);
                return pred();
            },
            std::chrono::milliseconds(static_cast<std::int64_t>(limit * 1000)));
    }
    std::vector<RawFinding> of(std::int32_t kind) const {
        std::vector<RawFinding> v;
        for (const auto& f : found)
            if (f.kind == kind) v.push_back(f);
        return v;
    }
    void stop() {
        if (!started) return;
        in.stop();
        out.stop();
        thread.stop(pipe);
        in.setOnAudio(nullptr, nullptr);
        analysis->anchors.reset();
        started = false;
    }
    ~LoopRun() { stop(); }
};

#if !QV_STALL_TESTS
class RoundTrip : public ::testing::TestWithParam<std::uint32_t> {};

// The software lag is the time our own output callback ran before the input
// callback of the same cycle: a few microseconds on an idle machine, tens of
// them when every core is busy (PipeWire also runs the two in turn on one
// thread). 0.2 ms is 9.6 frames at 48 kHz, far below the next whole period.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr double ownCallbackAllowance = 3 * 0.0002 * 48000; // sanitized callbacks run several times slower
#else
constexpr double ownCallbackAllowance = 0.0002 * 48000;
#endif

// The round trip reads D + k periods with k = 2 for every D: one period
// because the output's buffer leaves at the start of the next cycle (its time
// stamp), one because the input's buffer was captured during the period
// before its cycle; the cable adds exactly D. On top comes the time
// our own output callback took before the input callback of the same cycle
// began (the software lag of the reading), so the reading is D + 2 periods and
// a few frames at most. Its host-time part alone is D.
TEST_P(RoundTrip, LatencyIsDelayPlusTwoPeriods) {
    QV_REQUIRE_JACK();
    const std::uint32_t d = GetParam();
    // A missed cycle of a busy machine moves the pulses for real; a run that
    // saw one is made again once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        const auto xruns = pa::AudioSystem::shared().overloadCount();
        LoopRun r;
        ASSERT_TRUE(r.start(true, d));
        ASSERT_TRUE(r.until([&] { return r.analysis->reading(1).pulses >= 4; })) << "no pulses back";
        pa::AudioSystem::shared().flushListeners();
        if (pa::AudioSystem::shared().overloadCount() != xruns && attempt == 0) continue;
        for (int c = 0; c < 2; ++c) {
            const Reading x = r.analysis->reading(c);
            const double want = d + 2 * r.period;
            const std::string what = "channel " + std::to_string(c) + " delay " + std::to_string(d) + ": latency " +
                                     std::to_string(x.latency) + " hal " + std::to_string(x.latencyHal) +
                                     " count " + std::to_string(x.latencyCount);
            EXPECT_GE(x.latency, want - 0.25) << what;
            EXPECT_LT(x.latency, want + ownCallbackAllowance) << what;
            EXPECT_NEAR(x.latencyHal, d, 0.25) << what;
            // Frame count: D plus whole periods, as many as the input started after the output.
            const double periods = (x.latencyCount - d) / r.period;
            EXPECT_EQ(periods, std::round(periods)) << what;
            EXPECT_EQ(x.polarity, 1) << what;
        }
        EXPECT_TRUE(r.of(kind::latency).empty());
        break;
    }
}

INSTANTIATE_TEST_SUITE_P(Delays, RoundTrip, ::testing::Values(0u, 1u, 255u, 1000u, 4095u));

TEST(EndToEnd, PolarityReadsInvertedOnTheInvertedChannel) {
    QV_REQUIRE_JACK();
    LoopRun r;
    ASSERT_TRUE(r.start(true, 100, 2, [](Cable& c) { c.invert(1, true); }));
    ASSERT_TRUE(r.until([&] { return r.analysis->reading(1).pulses >= 3 && r.analysis->reading(0).pulses >= 3; }));
    EXPECT_EQ(r.analysis->reading(0).polarity, 1);
    EXPECT_EQ(r.analysis->reading(1).polarity, -1);
}

TEST(EndToEnd, RoutingReadsTheSwap) {
    QV_REQUIRE_JACK();
    LoopRun r;
    ASSERT_TRUE(r.start(false, 0, 4, [](Cable& c) { c.swap(1, 2); }));
    ASSERT_TRUE(r.until([&] {
        for (int c = 0; c < 4; ++c)
            if (r.analysis->reading(c).source < 0) return false;
        return true;
    })) << "no routing read";
    EXPECT_EQ(r.analysis->reading(1).source, 2);
    EXPECT_EQ(r.analysis->reading(2).source, 1);
    EXPECT_EQ(r.analysis->reading(0).source, 0);
    EXPECT_EQ(r.analysis->reading(3).source, 3);
}

// Muted frames on one channel: the analysis reads them as a silent gap
// (kind gap) of exactly the muted length, on that channel alone.
TEST(EndToEnd, MutedFramesAreFoundOnThatChannel) {
    QV_REQUIRE_JACK();
    LoopRun r;
    ASSERT_TRUE(r.start(false, 0));
    ASSERT_TRUE(r.runTo(2));
    r.cable->mute(480, 1); // 10 ms
    ASSERT_TRUE(r.until([&] { return !r.of(kind::gap).empty(); })) << "nothing found";
    ASSERT_TRUE(r.runTo(r.analysis->pos.load() / 48000.0 + 1));
    for (const auto& f : r.found) {
        EXPECT_EQ(f.kind, kind::gap) << describe(f);
        EXPECT_EQ(f.channel, 1) << describe(f);
        EXPECT_EQ(f.extra, 480) << describe(f);
    }
}

TEST(EndToEnd, CleanRunHasNoFinding) {
    QV_REQUIRE_JACK();
    // A busy machine can make the server miss a cycle, which is a real
    // finding; such a run is made again, up to twice.
    for (int attempt = 0; attempt < 3; ++attempt) {
        LoopRun r;
        DeviceWatcher w;
        ASSERT_TRUE(r.start(false, 0));
        w.watch({r.dev});
        ASSERT_TRUE(r.runTo(30));
        pa::AudioSystem::shared().flushListeners();
        const auto o = w.takeOverloads();
        if (o.count > 0 && attempt < 2) continue;
        EXPECT_EQ(o.count, 0);
        for (const auto& f : r.found) ADD_FAILURE() << describe(f);
        EXPECT_EQ(r.out.skips.load(), 0);
        EXPECT_EQ(r.in.failedCallbacks.load(), 0);
        EXPECT_EQ(r.pipe.lostFrames(), 0);
        break;
    }
}

#endif

#if QV_STALL_TESTS
// A scripted stall of the input callback: the server goes on without us, the
// next buffer's sample time is whole periods ahead, and the analysis reports
// the lost frames (kind dropout, the whole stream: channel -1).
TEST(EndToEnd, InputStallGivesTheGap) {
    QV_REQUIRE_JACK();
    LoopRun r;
    ASSERT_TRUE(r.start(false, 0));
    ASSERT_TRUE(r.runTo(2));
    r.in.stallMs = 60;
    ASSERT_TRUE(r.until([&] { return !r.of(kind::dropout).empty(); })) << "no lost frames";
    const auto g = r.of(kind::dropout);
    ASSERT_EQ(g.size(), 1u);
    EXPECT_EQ(g[0].channel, -1);
    // The stalled cycle and the one after it still arrive: at least the
    // stall less two periods is lost, and no more than the stall and one.
    EXPECT_GE(g[0].extra, 60 * 48 - 2 * r.period) << describe(g[0]);
    EXPECT_LE(g[0].extra, 60 * 48 + r.period) << describe(g[0]);
    EXPECT_EQ(std::fmod(g[0].extra, r.period), 0) << describe(g[0]);
}

#endif

} // namespace
} // namespace qv
