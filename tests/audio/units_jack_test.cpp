// Devices, watcher and units against the test server, through the cable.
#include "audio/audio_error.h"
#include "audio/device_watcher.h"
#include "audio/devices.h"
#include "audio/input.h"
#include "audio/output.h"
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "tests/platform/audio/jack_support.h"
#include "platform/main_queue.h"

#include <jack/jack.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Heap allocations made on threads marked real-time (the JACK process thread,
// marked from inside the callbacks).
namespace {
thread_local bool realTimeThread = false;
std::atomic<std::int64_t> realTimeAllocations{0};
} // namespace

// Out of line, so the compiler does not pair the inlined free() with a new it sees.
[[gnu::noinline]] void* operator new(std::size_t n) {
    if (realTimeThread) realTimeAllocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
[[gnu::noinline]] void operator delete(void* p) noexcept { std::free(p); }
[[gnu::noinline]] void operator delete(void* p, std::size_t) noexcept { std::free(p); }

namespace qv {
namespace {

namespace pa = platform::audio;
using test::Cable;

struct Bench {
    std::unique_ptr<Cable> cable;
    std::uint32_t dev = 0;
    Output out;
    Input in;
    CycleShare share;
    std::atomic<std::int64_t> blocks{0}, gaps{0}, gapFrames{0};
    // The gap after the longest callback, and how long that callback took.
    std::atomic<std::int64_t> longGapFrames{0};
    std::atomic<std::uint64_t> gapTook{0};
    std::atomic<bool> mark{false};

    bool open(std::uint32_t delay = 0, int channels = 2) {
        cable = Cable::open({test::uniqueName("cable"), channels, delay});
        if (!cable) return false;
        dev = pa::AudioSystem::shared().idForName(cable->name());
        // PipeWire shows another client's ports one by one: the device is
        // complete once both sides are, and the layer has seen it so.
        if (!test::eventually([&] {
                return Devices::channelCount(dev, true) == channels && Devices::channelCount(dev, false) == channels;
            }))
            return false;
        pa::AudioSystem::shared().flushListeners();
        return true;
    }
    void start(std::int64_t channels = 2) {
        out.prepare(dev, channels);
        in.prepare(dev);
        share.reset(static_cast<std::uint64_t>(test::serverPeriod() / in.sr * 1e9));
        out.cycle = &share;
        in.cycle = &share;
        in.setOnAudio(
            [](void* self, const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t,
               std::int64_t gap, std::uint64_t took) {
                auto& b = *static_cast<Bench*>(self);
                if (b.mark.load(std::memory_order_relaxed)) realTimeThread = true;
                b.blocks.fetch_add(1, std::memory_order_relaxed);
                if (gap != 0) {
                    b.gaps.fetch_add(1, std::memory_order_relaxed);
                    b.gapFrames.fetch_add(gap, std::memory_order_relaxed);
                    if (took > b.gapTook.load(std::memory_order_relaxed)) {
                        b.longGapFrames.store(gap, std::memory_order_relaxed);
                        b.gapTook.store(took, std::memory_order_relaxed);
                    }
                }
            },
            this);
        out.start();
        in.start();
    }
    void stop() {
        in.stop();
        out.stop();
        in.setOnAudio(nullptr, nullptr);
    }
    ~Bench() { stop(); }
};

// Ports the server still knows of a client.
[[maybe_unused]] int portsOf(const std::string& client) {
    jack_status_t st{};
    jack_client_t* c = jack_client_open("qv-port-count", JackNoStartServer, &st);
    if (!c) return -1;
    int n = 0;
    if (const char** ports = jack_get_ports(c, (client + ":.*").c_str(), nullptr, 0)) {
        for (const char** p = ports; *p; ++p) ++n;
        jack_free(ports);
    }
    jack_client_close(c);
    return n;
}

#if !QV_STALL_TESTS
TEST(Devices, TheCableAsADevice) {
    QV_REQUIRE_JACK();
    int changes = 0;
    Devices::onChange([&] { ++changes; });
    Bench b;
    ASSERT_TRUE(b.open(300, 3));
    const auto all = Devices::all();
    const auto it = std::find_if(all.begin(), all.end(), [&](const Device& d) { return d.id == b.dev; });
    ASSERT_NE(it, all.end());
    EXPECT_EQ(*it, (Device{b.dev, b.cable->name(), 3, 3, 48000}));
    EXPECT_EQ(it->summary(), b.cable->name() + " \u00B7 3 in / 3 out \u00B7 48000 Hz");
    EXPECT_EQ(Devices::sampleRates(b.dev), std::vector<double>{48000});
    EXPECT_EQ(Devices::bufferRange(b.dev), (std::pair<std::int64_t, std::int64_t>{16, 8192}));
    const std::uint32_t period = test::serverPeriod();
    EXPECT_EQ(Devices::buffer(b.dev), period);
    EXPECT_EQ(Devices::bitDepth(b.dev, false), 0);
    EXPECT_FALSE(Devices::clockSourceName(b.dev).has_value());
    ASSERT_TRUE(test::eventually([&] { return Devices::reportedLatency(b.dev, false).device == 300; }));
    EXPECT_EQ(Devices::reportedLatency(b.dev, true).device, 0);
    // Only the server's rate: another is refused and the server keeps its own.
    EXPECT_TRUE(Devices::setSampleRate(b.dev, 48000));
    EXPECT_FALSE(Devices::setSampleRate(b.dev, 96000));
    EXPECT_EQ(Devices::sampleRate(b.dev), 48000);
    EXPECT_TRUE(Devices::setBuffer(b.dev, period));
    // The device-list change reaches the main thread.
    ASSERT_TRUE(test::eventually([&] {
        platform::pumpMain();
        return changes > 0;
    }));
}

TEST(Units, SetUpFailuresRaiseAndLeaveNothingRegistered) {
    QV_REQUIRE_JACK();
    Output out;
    Input in;
    const std::uint32_t nobody = pa::AudioSystem::shared().idForName(test::uniqueName("nobody"));
    try {
        out.prepare(nobody, 2);
        FAIL() << "no error";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.step(), "jack_get_ports(output)"); // no such device among the ports
        EXPECT_EQ(e.status(), pa::status::badObject);
    }
    EXPECT_FALSE(out.unit);
    try {
        in.prepare(nobody);
        FAIL() << "no error";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.step(), "jack_get_ports(input)");
    }
    // A device that vanishes between prepare and start.
    Bench b;
    ASSERT_TRUE(b.open());
    out.prepare(b.dev, 2);
    in.prepare(b.dev);
    const std::string client = out.unit->clientName();
    EXPECT_EQ(in.unit->clientName(), client); // one client for both directions of a device
    EXPECT_EQ(portsOf(client), 4);
    b.cable.reset();
    ASSERT_TRUE(test::eventually([&] { return Devices::channelCount(b.dev, false) == 0; }));
    try {
        out.start();
        FAIL() << "no error";
    } catch (const AudioError& e) {
        // The device's ports are gone before anything is connected.
        EXPECT_EQ(e.step(), "jack_get_ports(output)");
        EXPECT_EQ(e.status(), pa::status::badObject);
    }
    EXPECT_THROW(in.start(), AudioError);
    EXPECT_FALSE(out.unit);
    EXPECT_FALSE(in.unit);
    EXPECT_EQ(portsOf(client), 0);
}

TEST(Units, RealTimeRules) {
    QV_REQUIRE_JACK();
    Bench b;
    ASSERT_TRUE(b.open());
    b.out.gen.kind = TestSignal::pulse;
    b.start();
    ASSERT_TRUE(test::eventually([&] { return b.blocks.load() > 100; }));
    // Steady state: nothing allocates on the process thread.
    b.mark = true;
    ASSERT_TRUE(test::eventually([&] { return b.blocks.load() > 150; }));
    realTimeAllocations = 0;
    const auto start = b.blocks.load();
    const std::int64_t twoSeconds = 2 * 48000 / test::serverPeriod();
    ASSERT_TRUE(test::eventually([&] { return b.blocks.load() > start + twoSeconds; }));
    EXPECT_EQ(realTimeAllocations.load(), 0);
}

#endif

#if QV_STALL_TESTS
// Tests that stall a process callback past its period. JACK then runs the
// other clients of the cycle while the late one still touches its port
// buffers, which the thread sanitizer rightly calls a race; these run in a
// program of their own outside it.
TEST(DeviceWatcher, WatchesFormatsAndOverloads) {
    QV_REQUIRE_JACK();
    Bench b;
    ASSERT_TRUE(b.open());
    DeviceWatcher w;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> formats;
    w.onFormat = [&](std::uint32_t d, std::uint32_t s) { formats.emplace_back(d, s); };
    w.watch({b.dev, b.dev, 0});
    EXPECT_EQ(w.registered.size(), 4u);
    w.watch({b.dev});
    EXPECT_EQ(w.registered.size(), 4u); // the earlier set was removed first

    // A stalled cycle is an xrun: counted once, on the watched device.
    b.start();
    ASSERT_TRUE(test::eventually([&] { return b.blocks.load() > 50; }));
    (void)w.takeOverloads();
    const auto before = pa::AudioSystem::shared().overloadCount();
    const auto cycles = b.cable->cycles();
    b.cable->stall(100);
    if (test::onPipeWire()) {
        // PipeWire's JACK service calls no client's xrun callback when one
        // overruns its cycle: the graph goes on and nothing is counted.
        ASSERT_TRUE(test::eventually([&] { return b.cable->cycles() > cycles + 10; }));
        pa::AudioSystem::shared().flushListeners();
        EXPECT_EQ(pa::AudioSystem::shared().overloadCount(), before);
        EXPECT_EQ(w.takeOverloads().count, 0);
    } else {
        ASSERT_TRUE(test::eventually([&] { return pa::AudioSystem::shared().overloadCount() > before; }))
            << "the dummy driver reported no xrun";
        pa::AudioSystem::shared().flushListeners();
        const auto xruns = static_cast<std::int64_t>(pa::AudioSystem::shared().overloadCount() - before);
        const auto o = w.takeOverloads();
        EXPECT_EQ(o.count, xruns);
        EXPECT_EQ(o.device, b.dev);
        EXPECT_EQ(w.takeOverloads().count, 0);
    }
    b.stop();

    // Our own units came and went: no format change. The cable leaving is one.
    pa::AudioSystem::shared().flushListeners();
    platform::pumpMain();
    EXPECT_TRUE(formats.empty()) << formats.size() << " changes, the first of selector " << std::hex
                                 << (formats.empty() ? 0u : formats[0].second);
    b.cable.reset();
    ASSERT_TRUE(test::eventually([&] {
        platform::pumpMain();
        return !formats.empty();
    }));
    EXPECT_EQ(formats[0], (std::pair<std::uint32_t, std::uint32_t>{b.dev, pa::prop::streamConfiguration}));
    w.stop();
    EXPECT_TRUE(w.registered.empty());
}

TEST(Units, ScriptedInputStallGivesAGap) {
    QV_REQUIRE_JACK();
    Bench b;
    ASSERT_TRUE(b.open());
    b.start();
    ASSERT_TRUE(test::eventually([&] { return b.blocks.load() > 200; }));
    b.in.stallMs = 60;
    // A loaded machine may add xruns of its own (the dummy driver then resyncs its
    // frame time by odd amounts); the stall's gap is the one after the 60 ms callback.
    ASSERT_TRUE(test::eventually([&] { return b.gapTook.load() >= 60'000'000u; })) << "no gap after the stall";
    // Whole periods of the server went by without us.
    EXPECT_GT(b.longGapFrames.load(), 0);
    EXPECT_EQ(b.longGapFrames.load() % test::serverPeriod(), 0);
    EXPECT_GT(b.gaps.load(), 0);
    EXPECT_EQ(b.in.failedCallbacks.load(), 0);
    EXPECT_GT(b.out.settleCallbacks.load(), 0);
    EXPECT_GT(b.in.lateMax.load(), b.in.lateMin.load());
}

#endif

} // namespace
} // namespace qv
