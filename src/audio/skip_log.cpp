#include "audio/skip_log.h"

#include <array>

namespace qv {

SkipLog::SkipLog()
    : buf_(std::make_unique<SkipEvent[]>(capacity)), slot_(std::make_unique<platform::TryLock>()) {}

void SkipLog::push(const SkipEvent& e) noexcept {
    if (!slot_->try_lock()) return;
    if (n_ < capacity) {
        buf_[static_cast<std::size_t>(n_)] = e;
        ++n_;
    }
    slot_->unlock();
}

std::vector<SkipEvent> SkipLog::drain() {
    std::array<SkipEvent, capacity> copy;
    slot_->lock();
    const std::int64_t k = n_;
    for (std::int64_t i = 0; i < k; ++i) copy[static_cast<std::size_t>(i)] = buf_[static_cast<std::size_t>(i)];
    n_ = 0;
    slot_->unlock();
    return std::vector<SkipEvent>(copy.begin(), copy.begin() + k);
}

void SkipLog::clear() noexcept {
    slot_->lock();
    n_ = 0;
    slot_->unlock();
}

} // namespace qv
