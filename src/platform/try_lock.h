// A lock that is only ever tried: an atomic flag, never a wait.
// Held for a few loads and stores; never across a call that may block.
#pragma once

#include <atomic>
#include <thread>

namespace qv::platform {

class TryLock {
public:
    bool try_lock() noexcept { return !flag_.test_and_set(std::memory_order_acquire); }
    // For threads that may wait (main, analysis): spins with yields.
    // Never called on an audio IO thread.
    void lock() noexcept {
        while (!try_lock()) std::this_thread::yield();
    }
    void unlock() noexcept { flag_.clear(std::memory_order_release); }

private:
    std::atomic_flag flag_ = ATOMIC_FLAG_INIT;
};

} // namespace qv::platform
