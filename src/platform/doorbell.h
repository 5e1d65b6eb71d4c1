// Wakes one waiting thread from threads that must not wait themselves.
// ring() is an atomic exchange and, at most once per wait, a semaphore post
// (a futex wake): it never blocks. Rings while nobody waits fold into one, so
// the semaphore never counts above one.
#pragma once

#include <atomic>
#include <semaphore>

namespace qv::platform {

class Doorbell {
public:
    // Any thread, real-time safe.
    void ring() noexcept {
        if (!raised_.exchange(true, std::memory_order_acq_rel)) bell_.release();
    }
    // The one waiting thread: returns once a ring came after the previous
    // return. What a ring published before it is visible to the caller's next
    // look, even when that ring folded into an earlier one.
    void wait() noexcept {
        bell_.acquire();
        // acquire: a ring that found the flag still raised skipped its post;
        // reading its store here orders its data before the caller's next look.
        (void)raised_.exchange(false, std::memory_order_acq_rel);
    }

private:
    std::atomic<bool> raised_{false};
    std::binary_semaphore bell_{0};
};

} // namespace qv::platform
