// A value with one writer that other threads read without a lock.
// Every access is a whole-value relaxed atomic, so readers see either
// the old or the new value and the thread sanitizer stays quiet.
#pragma once

#include <atomic>

namespace qv {

template <class T>
class Relaxed {
public:
    constexpr Relaxed() noexcept : v_(T{}) {}
    constexpr Relaxed(T v) noexcept : v_(v) {}
    Relaxed(const Relaxed& o) noexcept : v_(o.load()) {}
    Relaxed& operator=(const Relaxed& o) noexcept { store(o.load()); return *this; }
    Relaxed& operator=(T v) noexcept { store(v); return *this; }

    T load() const noexcept { return v_.load(std::memory_order_relaxed); }
    void store(T v) noexcept { v_.store(v, std::memory_order_relaxed); }
    T exchange(T v) noexcept { return v_.exchange(v, std::memory_order_relaxed); }
    operator T() const noexcept { return load(); }

    // Only for integral T.
    T fetchAdd(T d) noexcept { return v_.fetch_add(d, std::memory_order_relaxed); }
    T fetchOr(T d) noexcept { return v_.fetch_or(d, std::memory_order_relaxed); }
    T fetchAnd(T d) noexcept { return v_.fetch_and(d, std::memory_order_relaxed); }

    std::atomic<T>& raw() noexcept { return v_; }

private:
    std::atomic<T> v_;
};

} // namespace qv
