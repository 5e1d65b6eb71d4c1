// With no server under the configured name: empty lists, refusals, no hang.
#include "platform/audio/audio_system.h"
#include "platform/audio/io_unit.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace qv::platform::audio;

namespace {
// A server name nobody runs, set before anything connects.
const bool nameSet = [] { return setenv("JACK_DEFAULT_SERVER", "quorvadel-no-such-server", 1) == 0; }();
} // namespace

TEST(NoServer, EmptyDeviceListAndSetUpRefused) {
    auto& sys = AudioSystem::shared();
    EXPECT_FALSE(sys.serverRunning());
    std::vector<ObjectId> ids{99};
    EXPECT_EQ(sys.devices(ids), status::noServer);
    double rate = -1;
    EXPECT_EQ(sys.nominalSampleRate(2, rate), status::noServer);
    EXPECT_EQ(rate, -1);
    bool alive = true;
    EXPECT_EQ(sys.alive(2, alive), status::ok);
    EXPECT_FALSE(alive);
    std::unique_ptr<IOUnit> unit;
    EXPECT_EQ(IOUnit::make(IOUnit::Direction::output, unit), status::noServer);
    EXPECT_EQ(unit, nullptr);
    // The device-list listener can still be installed; it fires once a server appears.
    AudioSystem::ListenerId id = 0;
    EXPECT_EQ(sys.addListener(systemObject, prop::devices, [] {}, id), status::ok);
    EXPECT_EQ(sys.removeListener(id), status::ok);
}
