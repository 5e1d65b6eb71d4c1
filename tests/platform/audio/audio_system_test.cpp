/*
 * Checks what AudioSystem reports about a device by opening and closing a virtual cable on a JACK
 * server. Each test gives its cable a fresh name, looks up the device id by that name and compares
 * the answers with the settings the cable was opened with. Changes arrive asynchronously, so the
 * tests wait on a Counter or poll with eventually(). Where a count has to stay at zero, the
 * listeners are flushed before it is read.
 */
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "platform/audio/io_unit.h"
#include "tests/platform/audio/jack_support.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace qv::platform::audio;
using qv::test::Cable;
using qv::test::Counter;

namespace {

// A failed query reads as not listed.
bool listed(ObjectId id) {
    std::vector<ObjectId> ids;
    if (AudioSystem::shared().devices(ids) != status::ok) return false;
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

} // namespace

TEST(AudioSystem, DeviceListFollowsTheCable) {
    QV_REQUIRE_JACK();
    auto& sys = AudioSystem::shared();
    // Listening starts before the cable opens, so that its arrival is counted.
    Counter changes;
    qv::test::ScopedListener listening(systemObject, prop::devices, [&] { changes.hit(); });
    ASSERT_EQ(listening.status(), status::ok);
    const std::string name = qv::test::uniqueName("cable");
    // An id can be had for a name that no device carries yet; it is neither 0 nor the system
    // object, and the list does not show it.
    const ObjectId id = sys.idForName(name);
    EXPECT_NE(id, 0u);
    EXPECT_NE(id, systemObject);
    EXPECT_FALSE(listed(id));

    std::string err;
    auto cable = Cable::open({name, 3, 0}, &err);
    ASSERT_TRUE(cable) << err;
    ASSERT_TRUE(changes.waitFor(1));
    EXPECT_TRUE(listed(id));
    std::string n;
    EXPECT_EQ(sys.name(id, n), status::ok);
    EXPECT_EQ(n, name);
    // Starting at -1 shows that the calls really wrote the counts.
    std::int64_t ins = -1, outs = -1;
    EXPECT_EQ(sys.channelCount(id, true, ins), status::ok);
    EXPECT_EQ(sys.channelCount(id, false, outs), status::ok);
    EXPECT_EQ(ins, 3);
    EXPECT_EQ(outs, 3);
    bool alive = false;
    EXPECT_EQ(sys.alive(id, alive), status::ok);
    EXPECT_TRUE(alive);

    // Opening may have fired more than once, so the wait for the removal counts from here and not
    // from 1.
    const int before = changes.count();
    cable.reset();
    ASSERT_TRUE(changes.waitFor(before + 1));
    EXPECT_FALSE(listed(id));
    // Once the device is gone its channel count is an error, while alive() still succeeds and
    // answers false.
    EXPECT_EQ(sys.channelCount(id, true, ins), status::badObject);
    EXPECT_EQ(sys.alive(id, alive), status::ok);
    EXPECT_FALSE(alive);
    // The id stays with the name.
    EXPECT_EQ(sys.idForName(name), id);
}

// The whole delay is reported on the output side. The other parts have to read 0, or a sum of all
// of them would count the delay twice.
TEST(AudioSystem, LatencyIsTheCablesDelay) {
    QV_REQUIRE_JACK();
    auto& sys = AudioSystem::shared();
    for (std::uint32_t d : {0u, 1u, 255u, 4095u}) {
        auto cable = Cable::open({qv::test::uniqueName("cable"), 2, d});
        ASSERT_TRUE(cable);
        const ObjectId id = sys.idForName(cable->name());
        // 99 is none of the delays tried, so a call that leaves its result untouched cannot pass.
        std::uint32_t out = 99, in = 99, safety = 99, stream = 99;
        // The latency may settle some time after the cable opens, hence the polling.
        ASSERT_TRUE(qv::test::eventually([&] { return sys.deviceLatency(id, false, out) == status::ok && out == d; }))
            << "delay " << d << " reads " << out;
        EXPECT_EQ(sys.deviceLatency(id, true, in), status::ok);
        // With out already equal to d, this holds only if the input side is 0: for 255, 0 + 255.
        EXPECT_EQ(in + out, d);
        EXPECT_EQ(sys.safetyOffset(id, false, safety), status::ok);
        EXPECT_EQ(sys.streamLatency(id, true, stream), status::ok);
        EXPECT_EQ(safety, 0u);
        EXPECT_EQ(stream, 0u);
    }
}

TEST(AudioSystem, RatesAndBuffersAreTheServers) {
    QV_REQUIRE_JACK();
    auto& sys = AudioSystem::shared();
    auto cable = Cable::open({qv::test::uniqueName("cable"), 2, 0});
    ASSERT_TRUE(cable);
    const ObjectId id = sys.idForName(cable->name());
    double rate = 0;
    ASSERT_EQ(sys.nominalSampleRate(id, rate), status::ok);
    EXPECT_EQ(rate, 48000);
    std::vector<RateRange> rates;
    ASSERT_EQ(sys.availableSampleRates(id, rates), status::ok);
    // One range whose ends are equal means a fixed rate.
    ASSERT_EQ(rates.size(), 1u);
    EXPECT_EQ(rates[0].min, 48000);
    EXPECT_EQ(rates[0].max, 48000);
    EXPECT_EQ(sys.setNominalSampleRate(id, 48000), status::ok);
    // Another rate is refused, and the reading below shows that the refusal changed nothing.
    EXPECT_EQ(sys.setNominalSampleRate(id, 44100), status::unsupported);
    EXPECT_EQ(sys.setNominalSampleRate(id, 96000), status::unsupported);
    EXPECT_EQ(sys.nominalSampleRate(id, rate), status::ok);
    EXPECT_EQ(rate, 48000);

    RateRange range;
    ASSERT_EQ(sys.bufferFrameSizeRange(id, range), status::ok);
    EXPECT_EQ(range.max, 8192);
    std::uint32_t frames = 0;
    ASSERT_EQ(sys.bufferFrameSize(id, frames), status::ok);
    EXPECT_EQ(frames, qv::test::serverPeriod());
    EXPECT_EQ(sys.setBufferFrameSize(id, frames), status::ok); // the size it has: nothing asked
    // Twice the upper end of the range, 8192.
    EXPECT_EQ(sys.setBufferFrameSize(id, 16384), status::unsupported);
    std::uint32_t src = 0;
    EXPECT_EQ(sys.clockSource(id, src), status::unknownProperty);
    // Begins at -1 so that the 0 expected below must come from the call.
    std::int32_t bits = -1;
    EXPECT_EQ(sys.bitDepth(id, true, bits), status::ok);
    EXPECT_EQ(bits, 0);
}

TEST(AudioSystem, OwnUnitsDoNotFireTheLayoutListener) {
    QV_REQUIRE_JACK();
    auto& sys = AudioSystem::shared();
    auto cable = Cable::open({qv::test::uniqueName("cable"), 2, 0});
    ASSERT_TRUE(cable);
    const ObjectId id = sys.idForName(cable->name());
    // The cable's own ports must have been announced before the listeners go on, or a late notice
    // of them would count as a layout change.
    ASSERT_TRUE(qv::test::eventually([&] { return listed(id); }));
    sys.flushListeners();
    Counter layout, rate, buffer;
    qv::test::ScopedListener a(id, prop::streamConfiguration, [&] { layout.hit(); });
    qv::test::ScopedListener b(id, prop::nominalSampleRate, [&] { rate.hit(); });
    qv::test::ScopedListener c(id, prop::bufferFrameSize, [&] { buffer.hit(); });
    // A listener that failed to register would leave its count at 0 and let the test pass for
    // nothing.
    for (auto* l : {&a, &b, &c}) ASSERT_EQ(l->status(), status::ok);

    // A full unit pair registers, activates and connects ports of its own.
    struct Sink {
        // Touches one sample per plane and ignores its context, which is why the null context
        // below will do.
        static void cb(void*, const TimeStamp&, std::uint32_t, float* const* p, std::uint32_t n) {
            for (std::uint32_t i = 0; i < n; ++i) p[i][0] = 0;
        }
    };
    std::unique_ptr<IOUnit> out, in;
    ASSERT_EQ(IOUnit::make(IOUnit::Direction::output, out), status::ok);
    ASSERT_EQ(IOUnit::make(IOUnit::Direction::input, in), status::ok);
    for (auto* u : {out.get(), in.get()}) {
        ASSERT_EQ(u->setDevice(id), status::ok);
        ASSERT_EQ(u->setClientFormat(48000, 2), status::ok);
        ASSERT_EQ(u->setCallback(&Sink::cb, nullptr), status::ok);
        ASSERT_EQ(u->initialize(), status::ok);
        ASSERT_EQ(u->start(), status::ok);
    }
    // Time for the running units to cause a notice; the second pause does the same for their
    // removal.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    out.reset();
    in.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    sys.flushListeners();
    EXPECT_EQ(layout.count(), 0);
    EXPECT_EQ(rate.count(), 0);
    EXPECT_EQ(buffer.count(), 0);
    // A real change of the device's ports does fire it.
    cable.reset();
    // Shows that the listener works, which gives the zero counts above their meaning.
    EXPECT_TRUE(layout.waitFor(1));
}
