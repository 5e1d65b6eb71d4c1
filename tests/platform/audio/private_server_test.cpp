// Tests that change or stop the server run against a server of their own.
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/io_unit.h"
#include "tests/platform/audio/jack_support.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace qv::platform::audio;
using qv::test::Cable;
using qv::test::Counter;

namespace {
// Runs the audio layer against a jackd started for each test, so that a buffer size can be changed
// and a server killed without touching the shared one. The server comes first in each test,
// because it sets the default server name that later connections use. Scoped listeners then bump
// Counters, and Silence serves as the render callback: it zeroes one buffer per channel and counts
// its calls, which shows that audio is flowing. Counters and Silence are declared before the
// listeners and units that refer to them, so they are destroyed after those.
struct Silence {
    std::atomic<std::int64_t> calls{0};
    static void cb(void* ctx, const TimeStamp&, std::uint32_t frames, float* const* p, std::uint32_t n) {
        for (std::uint32_t i = 0; i < n; ++i)
            for (std::uint32_t k = 0; k < frames; ++k) p[i][k] = 0;
        // Relaxed order is enough: the count only shows that callbacks run, and no other data is
        // published through it.
        static_cast<Silence*>(ctx)->calls.fetch_add(1, std::memory_order_relaxed);
    }
};
} // namespace

TEST(PrivateServer, BufferSizeIsAskedAndReadBack) {
    qv::test::PrivateServer server("private-buffer");
    ASSERT_TRUE(server.up()) << "jackd did not start";
    auto& sys = AudioSystem::shared();
    std::vector<ObjectId> ids;
    ASSERT_EQ(sys.devices(ids), status::ok);
    ASSERT_FALSE(ids.empty());
    const ObjectId dev = ids[0];
    Counter buffer, layout;
    qv::test::ScopedListener a(dev, prop::bufferFrameSize, [&] { buffer.hit(); });
    qv::test::ScopedListener b(dev, prop::streamConfiguration, [&] { layout.hit(); });
    ASSERT_EQ(a.status(), status::ok);
    ASSERT_EQ(b.status(), status::ok);
    // The server was started with a period of 256, so 512 is a real change.
    ASSERT_EQ(sys.setBufferFrameSize(dev, 512), status::ok);
    std::uint32_t frames = 0;
    ASSERT_EQ(sys.bufferFrameSize(dev, frames), status::ok);
    EXPECT_EQ(frames, 512u);
    // A real change is a format change of the device, reported once.
    ASSERT_TRUE(buffer.waitFor(1));
    ASSERT_TRUE(layout.waitFor(1));
    ASSERT_EQ(sys.setBufferFrameSize(dev, 128), status::ok);
    ASSERT_EQ(sys.bufferFrameSize(dev, frames), status::ok);
    EXPECT_EQ(frames, 128u);
    ASSERT_TRUE(buffer.waitFor(2));
    sys.flushListeners();
    // waitFor(2) would also pass at 3; only this exact count catches a surplus report.
    EXPECT_EQ(buffer.count(), 2);
}

TEST(PrivateServer, ServerStoppingMidRunIsClearAndHarmless) {
    qv::test::PrivateServer server("private-stop");
    ASSERT_TRUE(server.up()) << "jackd did not start";
    auto& sys = AudioSystem::shared();
    auto cable = Cable::open({qv::test::uniqueName("cable"), 2, 0});
    ASSERT_TRUE(cable);
    const ObjectId dev = sys.idForName(cable->name());
    ASSERT_TRUE(qv::test::eventually([&] {
        bool a = false;
        return sys.alive(dev, a) == status::ok && a;
    }));
    Counter list, gone;
    qv::test::ScopedListener a(systemObject, prop::devices, [&] { list.hit(); });
    qv::test::ScopedListener b(dev, prop::alive, [&] { gone.hit(); });
    ASSERT_EQ(a.status(), status::ok);
    ASSERT_EQ(b.status(), status::ok);
    Silence s;
    std::unique_ptr<IOUnit> out;
    ASSERT_EQ(IOUnit::make(IOUnit::Direction::output, out), status::ok);
    ASSERT_EQ(out->setDevice(dev), status::ok);
    ASSERT_EQ(out->setClientFormat(48000, 2), status::ok);
    ASSERT_EQ(out->setCallback(&Silence::cb, &s), status::ok);
    ASSERT_EQ(out->initialize(), status::ok);
    ASSERT_EQ(out->start(), status::ok);
    // More than 10 calls show the unit in full run, so the stop below does not hit one that is
    // still starting.
    ASSERT_TRUE(qv::test::eventually([&] { return s.calls.load() > 10; }));

    server.stop();
    ASSERT_TRUE(list.waitFor(1, std::chrono::seconds(10)));
    EXPECT_TRUE(gone.waitFor(1));
    EXPECT_TRUE(qv::test::eventually([&] { return !out->alive(); }));
    // A unit that lost its server says serverGone, whereas new queries and new units below say
    // noServer.
    EXPECT_EQ(out->start(), status::serverGone);
    std::vector<ObjectId> ids;
    EXPECT_EQ(sys.devices(ids), status::noServer);
    std::unique_ptr<IOUnit> again;
    EXPECT_EQ(IOUnit::make(IOUnit::Direction::input, again), status::noServer);
    out.reset();   // no hang, no crash
    cable.reset(); // its client is dead too
}
