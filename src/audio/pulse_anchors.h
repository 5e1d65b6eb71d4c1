// Where each test pulse's peak left the output, for the round-trip match.
// One producer (the output IO thread or a demo source) pushes by try-lock;
// the analysis thread reads by try-lock; neither ever waits.
#pragma once

#include <array>
#include <cstdint>

#include "platform/try_locked.h"

namespace qv {

struct PulseAnchor {
    std::int64_t sample = 0;  // generator frame of the pulse's peak
    std::uint64_t hal = 0;    // host ticks when that frame leaves the output; 0 = not known
    std::uint64_t lead = 0;   // host ticks the device's time stamps ran ahead of the callback
};

// Held through std::shared_ptr: the analysis keeps a share, never a raw pointer,
// so a rebuilt output cannot leave it reading freed storage.
class PulseAnchors {
public:
    static constexpr std::int64_t capacity = 8;

    PulseAnchors() = default;
    PulseAnchors(const PulseAnchors&) = delete;
    PulseAnchors& operator=(const PulseAnchors&) = delete;

    // Real-time safe: drops the anchor when the lock is busy.
    void push(const PulseAnchor& a) noexcept;
    // Copies up to `capacity` anchors into `into`, newest first; returns how many.
    // Returns 0 and leaves `into` untouched when the lock is busy.
    std::int64_t latest(PulseAnchor* into) noexcept;
    // Waits for the lock; the stored anchors become unreachable. Not for an IO thread.
    void clear() noexcept;

    platform::TryLock& slot() noexcept { return ring_.slot(); }

private:
    // The newest `capacity` anchors; at[n % capacity] takes the next one.
    struct Ring {
        std::array<PulseAnchor, static_cast<std::size_t>(capacity)> at{};
        std::int64_t n = 0;
    };
    platform::TryLocked<Ring> ring_;
};

} // namespace qv
