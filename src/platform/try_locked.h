// A value behind a lock that audio threads only ever try. Every access goes
// through a guard that releases the lock at the end of its scope, so no early
// return can leave it held.
#pragma once

#include "platform/try_lock.h"

namespace qv::platform {

template <class T>
class TryLocked {
public:
    // The lock for as long as the guard lives; empty when a try found it busy.
    class [[nodiscard]] Guard {
    public:
        Guard(const Guard&) = delete;
        Guard& operator=(const Guard&) = delete;
        ~Guard() {
            if (owner_) owner_->lock_.unlock();
        }
        explicit operator bool() const noexcept { return owner_ != nullptr; }
        T& operator*() const noexcept { return owner_->value_; }
        T* operator->() const noexcept { return &owner_->value_; }

    private:
        friend class TryLocked;
        explicit Guard(TryLocked* owner) noexcept : owner_(owner) {}
        TryLocked* owner_;
    };

    TryLocked() = default;
    TryLocked(const TryLocked&) = delete;
    TryLocked& operator=(const TryLocked&) = delete;

    // Any thread; never waits.
    Guard tryLock() noexcept { return Guard(lock_.try_lock() ? this : nullptr); }
    // Waits for the lock: never on an audio IO thread.
    Guard lock() noexcept {
        lock_.lock();
        return Guard(this);
    }

    // The bare lock, for tests that hold it as another thread would.
    TryLock& slot() noexcept { return lock_; }

private:
    TryLock lock_;
    T value_{};
};

} // namespace qv::platform
