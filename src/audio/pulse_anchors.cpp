#include "audio/pulse_anchors.h"

#include <algorithm>

namespace qv {

PulseAnchors::PulseAnchors()
    : buf_(std::make_unique<PulseAnchor[]>(capacity)), slot_(std::make_unique<platform::TryLock>()) {}

void PulseAnchors::push(const PulseAnchor& a) noexcept {
    if (!slot_->try_lock()) return;
    buf_[static_cast<std::size_t>(n_ % capacity)] = a;
    ++n_;
    slot_->unlock();
}

std::int64_t PulseAnchors::latest(PulseAnchor* into) noexcept {
    if (!slot_->try_lock()) return 0;
    const std::int64_t k = std::min(n_, capacity);
    for (std::int64_t i = 0; i < k; ++i) {
        // n_ - 1 - i >= 0 for every i < k, so the plain remainder is the floor one.
        into[i] = buf_[static_cast<std::size_t>((n_ - 1 - i) % capacity)];
    }
    slot_->unlock();
    return k;
}

void PulseAnchors::clear() noexcept {
    slot_->lock();
    n_ = 0;
    slot_->unlock();
}

} // namespace qv
