#include "platform/audio/frame_clock.h"

#include "platform/host_time.h"

#include <jack/jack.h>

#include <ctime>
#include <limits>
#include <mutex>

namespace qv::platform::audio {

namespace {
// These run on JACK's threads, which may be cancelled anywhere: do nothing.
void quietError(const char*) {}
void quietInfo(const char*) {}
} // namespace

std::int64_t measureJackClockOffset() noexcept {
    // Bracket one JACK reading between two host readings; keep the tightest.
    std::uint64_t best = std::numeric_limits<std::uint64_t>::max();
    std::int64_t offset = 0;
    for (int i = 0; i < 32; ++i) {
        const std::uint64_t a = hostTime();
        const jack_time_t j = jack_get_time();
        const std::uint64_t b = hostTime();
        if (b - a < best) {
            best = b - a;
            const std::uint64_t mid = a + (b - a) / 2;
            offset = static_cast<std::int64_t>(mid) - static_cast<std::int64_t>(j) * 1000;
        }
    }
    return offset;
}

jack_client_t* openClient(const char* name, int extraOptions, bool& noServer) noexcept {
    // Before the first client: libjack prints every failed connection attempt.
    static std::once_flag quiet;
    std::call_once(quiet, [] {
        jack_set_error_function(quietError);
        jack_set_info_function(quietInfo);
    });
    noServer = false;
    for (int attempt = 0; attempt < 4; ++attempt) {
        jack_status_t st{};
        jack_client_t* c = jack_client_open(name, static_cast<jack_options_t>(JackNoStartServer | extraOptions), &st);
        if (c) return c;
        if (st & JackServerFailed) {
            noServer = true;
            return nullptr;
        }
        timespec ts{0, 20000000L};
        nanosleep(&ts, nullptr);
    }
    return nullptr;
}

} // namespace qv::platform::audio
