// Where each test pulse's peak left the output, for the round-trip match.
// One producer (the output IO thread or a demo source) pushes by try-lock;
// the analysis thread reads by try-lock; neither ever waits.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/try_lock.h"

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

    PulseAnchors();
    PulseAnchors(const PulseAnchors&) = delete;
    PulseAnchors& operator=(const PulseAnchors&) = delete;

    // Real-time safe: drops the anchor when the lock is busy.
    void push(const PulseAnchor& a) noexcept;
    // Copies up to `capacity` anchors into `into`, newest first; returns how many.
    // Returns 0 and leaves `into` untouched when the lock is busy.
    std::int64_t latest(PulseAnchor* into) noexcept;
    // Waits for the lock; the slots become unreachable. Not for an IO thread.
    void clear() noexcept;

    platform::TryLock& slot() noexcept { return *slot_; }

private:
    std::unique_ptr<PulseAnchor[]> buf_;
    std::int64_t n_ = 0;  // only under the lock
    std::unique_ptr<platform::TryLock> slot_;
};

} // namespace qv
