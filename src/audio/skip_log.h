// Forward jumps of the output's sample clock, from the output callback to the
// main thread's watchdog. The IO side only tries the lock and drops what it
// cannot store at once.
#pragma once

#include <cstdint>
#include <vector>

#include "platform/fixed_list.h"
#include "platform/try_locked.h"

namespace qv {

struct SkipEvent {
    std::uint64_t host = 0;   // host ticks of the buffer in which the jump was seen
    std::int64_t frames = 0;  // frames the device ran ahead (at least 1)
    std::uint64_t took = 0;   // duration of the output callback before this one
    std::uint64_t cycle = 0;  // the cycle share's lastSum then; 0 without a share
};

class SkipLog {
public:
    static constexpr std::int64_t capacity = 64;

    SkipLog() = default;
    SkipLog(const SkipLog&) = delete;
    SkipLog& operator=(const SkipLog&) = delete;

    // Real-time safe: dropped when the lock is busy or the log is full.
    void push(const SkipEvent& e) noexcept;
    // The stored events in push order; empties the log. Waits for the lock,
    // but holds it only for a fixed-size copy: the list is built after unlocking.
    std::vector<SkipEvent> drain();
    void clear() noexcept;

    platform::TryLock& slot() noexcept { return log_.slot(); }

private:
    using Events = platform::FixedList<SkipEvent, capacity>;
    platform::TryLocked<Events> log_;
};

} // namespace qv
