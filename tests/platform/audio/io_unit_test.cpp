/*
 * Plays a known signal through a virtual cable with a pair of IOUnits and checks every frame that
 * returns. Ramp derives each output sample from its sample time, and Check derives the expected
 * value from the input's sample time less the cable's delay, so the two need no shared buffer.
 * Both run as callbacks with the object as context and report to the test thread through atomics.
 * They are declared before the Pair in the tests, so the units are destroyed first.
 */
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/io_unit.h"
#include "tests/platform/audio/jack_support.h"
#include "platform/host_time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <vector>

using namespace qv::platform::audio;
using qv::test::Cable;

namespace {

// At 48000 frames a second the ramp repeats after about 87 s, so a shift goes unseen only if it is
// a whole multiple of that.
constexpr std::int64_t ramp = 1 << 22; // exact in a float

// Plays every frame's own output sample time (mod `ramp`) on channel 0 and its
// negation on channel 1.
struct Ramp {
    std::atomic<std::int64_t> cycles{0};
    static void cb(void* ctx, const TimeStamp& ts, std::uint32_t frames, float* const* p, std::uint32_t n) {
        auto* self = static_cast<Ramp*>(ctx);
        const auto t0 = static_cast<std::int64_t>(ts.sampleTime);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // The + 1 keeps the signal off zero, which Check reads as silence: sample time 0 plays
            // 1, 4194303 plays 4194304, and 4194304 plays 1 again.
            const auto v = static_cast<float>((t0 + i) % ramp + 1);
            if (n > 0) p[0][i] = v;
            // The opposite sign makes swapped channels show up as bad frames.
            if (n > 1) p[1][i] = -v;
        }
        self->cycles.fetch_add(1, std::memory_order_relaxed);
    }
};

// Checks what comes back against the sample times it left at.
struct Check {
    // Not owned. It has to be set before the input starts, since the callback uses it at once.
    IOUnit* unit = nullptr;
    std::int64_t delay = 0;
    // Room for one cycle per channel; a cycle of more than 8192 frames would not fit.
    float a[8192], b[8192];
    // The first three count frames, renderFailed counts callbacks.
    std::atomic<std::int64_t> good{0}, bad{0}, silent{0}, renderFailed{0};
    // Stays at -1 until a cycle has been rendered, which the host time test waits for.
    std::atomic<std::int64_t> lastSample{-1};
    std::atomic<std::uint64_t> lastHost{0};
    std::atomic<bool> flagsOk{true};
    static void cb(void* ctx, const TimeStamp& ts, std::uint32_t frames, float* const*, std::uint32_t) {
        auto* self = static_cast<Check*>(ctx);
        float* planes[3] = {self->a, self->b, self->a};
        if (self->unit->render(frames, planes, 2) != status::ok) {
            self->renderFailed.fetch_add(1);
            return;
        }
        // Both flags must be set in every cycle; one miss clears flagsOk for good.
        if ((ts.flags & (sampleTimeValid | hostTimeValid)) != (sampleTimeValid | hostTimeValid))
            self->flagsOk.store(false);
        const auto t0 = static_cast<std::int64_t>(ts.sampleTime);
        for (std::uint32_t i = 0; i < frames; ++i) {
            // Silence is neither good nor bad, so the cycles before the ramp arrives do not spoil
            // the result.
            if (self->a[i] == 0) {
                self->silent.fetch_add(1, std::memory_order_relaxed);
                continue;
            }
            // With a delay of 300, input frame 1300 must hold 1001, the value Ramp gave output
            // frame 1000.
            const auto want = static_cast<float>((t0 + i - self->delay) % ramp + 1);
            if (self->a[i] == want && self->b[i] == -want) self->good.fetch_add(1, std::memory_order_relaxed);
            else self->bad.fetch_add(1, std::memory_order_relaxed);
        }
        self->lastSample.store(t0);
        self->lastHost.store(ts.hostTime);
    }
};

struct Pair {
    std::unique_ptr<IOUnit> out, in;
    // Returns the first status that is not ok and leaves the later steps undone. Each unit gets
    // its device, then a format, then a callback, and only then is it initialized.
    Status open(ObjectId dev, Ramp& r, Check& c) {
        Status s = IOUnit::make(IOUnit::Direction::output, out);
        if (s == status::ok) s = IOUnit::make(IOUnit::Direction::input, in);
        if (s != status::ok) return s;
        c.unit = in.get();
        for (auto* u : {out.get(), in.get()}) {
            double rate = 0;
            std::int64_t ch = 0;
            if ((s = u->setDevice(dev)) != status::ok) return s;
            if ((s = u->deviceFormat(rate, ch)) != status::ok) return s;
            // The client format is the device's own rate and channel count.
            if ((s = u->setClientFormat(rate, ch)) != status::ok) return s;
        }
        if ((s = out->setCallback(&Ramp::cb, &r)) != status::ok) return s;
        if ((s = in->setCallback(&Check::cb, &c)) != status::ok) return s;
        for (auto* u : {out.get(), in.get()})
            if ((s = u->initialize()) != status::ok) return s;
        // Output first, so that the ramp's source is started before the checking begins.
        if ((s = out->start()) != status::ok) return s;
        return in->start();
    }
};

} // namespace

// Each delay gets a new cable and pair. The frames are judged only while both units run, and the
// totals are read after both have stopped.
TEST(IOUnit, PairThroughTheCableGetsTheDelayedSamples) {
    QV_REQUIRE_JACK();
    for (std::int64_t d : {0, 1, 300, 4095}) {
        auto cable = Cable::open({qv::test::uniqueName("cable"), 2, static_cast<std::uint32_t>(d)});
        ASSERT_TRUE(cable);
        const ObjectId dev = AudioSystem::shared().idForName(cable->name());
        Ramp r;
        Check c;
        c.delay = d;
        Pair p;
        ASSERT_EQ(p.open(dev, r, c), status::ok);
        // Once audio comes back, half a second of it must match exactly. An
        // xrun (the machine being busy) breaks the stream for real, so a
        // window that saw one is measured again.
        ASSERT_TRUE(qv::test::eventually([&] { return c.good.load() > 4800; })) << "delay " << d;
        bool clean = false;
        for (int attempt = 0; attempt < 5 && !clean; ++attempt) {
            const auto xruns = AudioSystem::shared().overloadCount();
            // Restarts the count for this window; more than 24000 frames are half a second at
            // 48000.
            c.good = 0;
            c.bad = 0;
            ASSERT_TRUE(qv::test::eventually([&] { return c.good.load() + c.bad.load() > 24000; }))
                << "delay " << d << " silent " << c.silent.load() << " cycles " << r.cycles.load();
            AudioSystem::shared().flushListeners();
            // A changed count means an overload inside the window, so its bad frames prove
            // nothing.
            if (AudioSystem::shared().overloadCount() != xruns) continue;
            // Set before the check, so that bad frames in a window without an xrun fail the test
            // and are not measured again.
            clean = true;
            EXPECT_EQ(c.bad.load(), 0) << "delay " << d;
        }
        EXPECT_TRUE(clean) << "every window had an xrun";
        p.in->stop();
        p.out->stop();
        EXPECT_EQ(c.renderFailed.load(), 0);
        EXPECT_TRUE(c.flagsOk.load());
        EXPECT_EQ(p.out->portCount(), 2u);
        EXPECT_EQ(p.in->portCount(), 2u);
    }
}

TEST(IOUnit, HostTimeIsOnOurClockAndFollowsTheSampleTime) {
    QV_REQUIRE_JACK();
    auto cable = Cable::open({qv::test::uniqueName("cable"), 2, 0});
    ASSERT_TRUE(cable);
    Ramp r;
    Check c;
    Pair p;
    ASSERT_EQ(p.open(AudioSystem::shared().idForName(cable->name()), r, c), status::ok);
    ASSERT_TRUE(qv::test::eventually([&] { return c.lastSample.load() >= 0; }));
    const std::uint64_t h1 = c.lastHost.load();
    const std::int64_t s1 = c.lastSample.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    const std::uint64_t h2 = c.lastHost.load();
    const std::int64_t s2 = c.lastSample.load();
    const std::uint64_t now = qv::platform::hostTime();
    // The input stamp is in the past, by at most a few periods.
    EXPECT_LT(h2, now);
    // Host time is in nanoseconds, so the limit is 100 ms.
    EXPECT_LT(qv::platform::hostDiff(now, h2), 100'000'000);
    // Host time runs with the frames (the dummy driver's clock is the system's).
    const double secondsByFrames = static_cast<double>(s2 - s1) / 48000.0;
    const double secondsByHost = static_cast<double>(qv::platform::hostDiff(h2, h1)) / 1e9;
    EXPECT_GT(s2 - s1, 0);
    EXPECT_NEAR(secondsByHost, secondsByFrames, 0.002);
}

TEST(IOUnit, SetUpFailuresGiveStatuses) {
    QV_REQUIRE_JACK();
    std::unique_ptr<IOUnit> u;
    ASSERT_EQ(IOUnit::make(IOUnit::Direction::output, u), status::ok);
    // Starting a unit with nothing set up is refused.
    EXPECT_EQ(u->start(), status::notReady);
    // The name gets an id although no such device exists; it is setDevice() that turns it down.
    EXPECT_EQ(u->setDevice(AudioSystem::shared().idForName(qv::test::uniqueName("nobody"))), status::badObject);
    auto cable = Cable::open({qv::test::uniqueName("cable"), 2, 0});
    ASSERT_TRUE(cable);
    const ObjectId dev = AudioSystem::shared().idForName(cable->name());
    ASSERT_EQ(u->setDevice(dev), status::ok);
    // The device runs at 48000. The refused format does not count as set, and no callback is there
    // either, so initialize() is not ready.
    EXPECT_EQ(u->setClientFormat(44100, 2), status::badFormat);
    EXPECT_EQ(u->initialize(), status::notReady);
    // More channels than MAXCH: only MAXCH ports.
    ASSERT_EQ(u->setClientFormat(48000, 100), status::ok);
    EXPECT_EQ(u->portCount(), 64u);
    // The null context is enough because no cycle is meant to run: Ramp::cb would use it in its
    // first one.
    ASSERT_EQ(u->setCallback(&Ramp::cb, nullptr), status::ok);
    ASSERT_EQ(u->initialize(), status::ok);
    // The device vanishes before the start: the connection fails, nothing runs.
    cable.reset();
    const Status s = u->start();
    // Either status will do, as long as the unit is not left running.
    EXPECT_TRUE(s == status::badObject || s == status::connect) << s;
    EXPECT_FALSE(u->running());
}
