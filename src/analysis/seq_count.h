// A sequence counter for a record with one writer and readers that take no
// lock: odd while the writer changes the record. A reader's copy counts only
// when the counter was even before it and unchanged after it, so a copy is
// never made of two versions. Every field of the record must itself be an
// atomic (relaxed is enough); the fences here order them around the count.
#pragma once

#include <atomic>
#include <cstdint>
#include <thread>

namespace qv {

class SeqCount {
public:
    // The writer never waits.
    void beginWrite() noexcept {
        n_.store(n_.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_release);
    }
    void endWrite() noexcept { n_.store(n_.load(std::memory_order_relaxed) + 1, std::memory_order_release); }

    // Runs copy() until it ran over one whole version. The writer holds the
    // count odd only for a few stores, so a reader spins a little and then
    // yields, in case the writer was preempted in between.
    template <class F>
    void read(F&& copy) const noexcept {
        for (int tries = 0;; ++tries) {
            const std::uint32_t before = n_.load(std::memory_order_acquire);
            if ((before & 1u) == 0) {
                copy();
                std::atomic_thread_fence(std::memory_order_acquire);
                if (n_.load(std::memory_order_relaxed) == before) return;
            }
            if (tries >= spins) std::this_thread::yield();
        }
    }

private:
    static constexpr int spins = 64;
    std::atomic<std::uint32_t> n_{0};
};

} // namespace qv
