// A buffer size that another JACK client sets reaches us: read fresh by
// Devices::buffer, and a stream-layout change for the device watcher.
#include "audio/device_watcher.h"
#include "audio/devices.h"
#include "tests/platform/audio/jack_support.h"
#include "platform/audio/properties.h"
#include "platform/main_queue.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <utility>
#include <vector>

namespace qv {
namespace {

namespace pa = platform::audio;

// jackd2's jack_bufsize, a client of its own, against the process's default server.
int jackBufsize(std::uint32_t frames) {
    const std::string n = std::to_string(frames);
    const char* argv[] = {"jack_bufsize", n.c_str(), nullptr};
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    const int r = posix_spawnp(&pid, "jack_bufsize", &fa, nullptr, const_cast<char* const*>(argv), environ);
    posix_spawn_file_actions_destroy(&fa);
    if (r != 0) return -1;
    int st = 0;
    waitpid(pid, &st, 0);
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

TEST(DeviceWatcher, BufferSizeSetByAnotherClientIsALayoutChange) {
    test::PrivateServer server("private-bufsize");
    ASSERT_TRUE(server.up()) << "jackd did not start";
    const auto devices = Devices::all();
    ASSERT_FALSE(devices.empty());
    const std::uint32_t dev = devices[0].id;
    EXPECT_EQ(Devices::buffer(dev), 256);

    DeviceWatcher w;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> formats;
    w.onFormat = [&](std::uint32_t d, std::uint32_t s) { formats.emplace_back(d, s); };
    w.watch({dev});
    for (const std::uint32_t frames : {512u, 128u}) {
        SCOPED_TRACE(frames);
        formats.clear();
        ASSERT_EQ(jackBufsize(frames), 0) << "jack_bufsize failed";
        // The server has taken it when jack_bufsize returns: read before any notification is handled.
        EXPECT_EQ(Devices::buffer(dev), frames);
        ASSERT_TRUE(test::eventually([&] {
            platform::pumpMain();
            return !formats.empty();
        })) << "no format change";
        pa::AudioSystem::shared().flushListeners();
        platform::pumpMain();
        // One stream-layout change of the watched device, nothing else.
        EXPECT_EQ(formats, (std::vector<std::pair<std::uint32_t, std::uint32_t>>{{dev, pa::prop::streamConfiguration}}));
    }
    w.stop();
}

} // namespace
} // namespace qv
