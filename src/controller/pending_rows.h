// Records of the dropout, watchdog and snapshot code that the findings
// pipeline reads; stand-ins until that code lands.
#pragma once

#include <cstdint>
#include <string>

#include "findings/text.h"

namespace qv {

// An output skip waiting to be paired or written.
struct HeldSkip {
    std::int64_t sample = 0;
    std::int64_t frames = 0;
    std::uint64_t took = 0;
    std::uint64_t cycle = 0;
};

// Input positions from…to (both included) where an output skip's hole comes back.
struct EchoWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string tc;
    std::int64_t base = 0;
};

// An open fell-behind episode.
struct BehindEpisode {
    std::int64_t pos = 0;
    std::int64_t lost = 0;
    Date at{};
};

}  // namespace qv
