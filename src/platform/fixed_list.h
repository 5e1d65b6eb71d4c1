// A list of at most N values in fixed storage: adding never allocates, and
// what does not fit is refused for the caller to count. Copies cost only the
// values held, so a full-size list can be emptied into another cheaply.
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "platform/try_locked.h"

namespace qv::platform {

template <class T, std::int64_t N>
class FixedList {
public:
    static constexpr std::int64_t capacity = N;

    FixedList() = default;
    FixedList(const FixedList& o) noexcept { *this = o; }
    FixedList& operator=(const FixedList& o) noexcept {
        if (this != &o) {
            n_ = 0;
            (void)append(o.begin(), o.size());
        }
        return *this;
    }

    // False (nothing stored) when full.
    bool push(const T& v) noexcept {
        if (n_ >= N) return false;
        items_[static_cast<std::size_t>(n_++)] = v;
        return true;
    }
    // Stores as many of the `count` values as fit; returns how many.
    std::int64_t append(const T* from, std::int64_t count) noexcept {
        const std::int64_t k = std::clamp<std::int64_t>(count, 0, N - n_);
        std::copy(from, from + k, items_.begin() + n_);
        n_ += k;
        return k;
    }
    void clear() noexcept { n_ = 0; }

    std::int64_t size() const noexcept { return n_; }
    bool empty() const noexcept { return n_ == 0; }
    const T* begin() const noexcept { return items_.data(); }
    const T* end() const noexcept { return items_.data() + n_; }

private:
    std::array<T, static_cast<std::size_t>(N)> items_{};
    std::int64_t n_ = 0;
};

// Empties a shared list in push order. The lock is awaited but held only for
// the copy into `scratch`; the vector is built after it is released, so
// nothing allocates while an audio thread may be trying it.
template <class T, std::int64_t N>
std::vector<T> takeAll(TryLocked<FixedList<T, N>>& shared, FixedList<T, N>& scratch) {
    {
        auto list = shared.lock();
        scratch = *list;
        list->clear();
    }
    return std::vector<T>(scratch.begin(), scratch.end());
}

} // namespace qv::platform
