// JACK's frame counter is 32 bits and wraps every 2^32 frames; the layer
// hands out a signed 64-bit sample time instead.
#pragma once

#include <jack/types.h>

#include <cstdint>

namespace qv::platform::audio {

// The 64-bit frame time that follows `previous` (a 64-bit frame time, or
// negative for none yet) when JACK's 32-bit counter now reads `now`. Steps of
// up to 2^31 frames either way are taken as the nearest movement.
inline std::int64_t unwrapFrameTime(std::int64_t previous, std::uint32_t now) noexcept {
    if (previous < 0) return now;
    const auto low = static_cast<std::uint32_t>(static_cast<std::uint64_t>(previous));
    const auto step = static_cast<std::int32_t>(now - low); // two's complement wrap
    return previous + step;
}

// Offset in nanoseconds to add to a JACK time (µs × 1000) to get
// platform::hostTime(): measured, since JACK's clock is not guaranteed to be ours.
std::int64_t measureJackClockOffset() noexcept;

// A JACK time in µs on the hostTime() clock; never 0 (0 means "not known").
inline std::uint64_t jackToHost(std::uint64_t usecs, std::int64_t offset) noexcept {
    const std::int64_t ns = static_cast<std::int64_t>(usecs) * 1000 + offset;
    return ns > 0 ? static_cast<std::uint64_t>(ns) : 1;
}

// jack_client_open without ever starting a server. Opens from several
// processes at once under one name can fail on the server's side, so a
// failure other than "no server" is tried again a few times. The first call
// silences libjack's error and info messages for the whole process: nothing
// of libjack reaches standard error, the statuses say enough.
jack_client_t* openClient(const char* name, int extraOptions, bool& noServer) noexcept;

} // namespace qv::platform::audio
