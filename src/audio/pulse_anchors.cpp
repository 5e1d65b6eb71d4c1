#include "audio/pulse_anchors.h"

#include <algorithm>

namespace qv {

void PulseAnchors::push(const PulseAnchor& a) noexcept {
    auto ring = ring_.tryLock();
    if (!ring) return;
    ring->at[static_cast<std::size_t>(ring->n % capacity)] = a;
    ++ring->n;
}

std::int64_t PulseAnchors::latest(PulseAnchor* into) noexcept {
    auto ring = ring_.tryLock();
    if (!ring) return 0;
    const std::int64_t n = ring->n;
    const std::int64_t k = std::min(n, capacity);
    // n - 1 - i >= 0 for every i < k, so the plain remainder is the floor one.
    for (std::int64_t i = 0; i < k; ++i) into[i] = ring->at[static_cast<std::size_t>((n - 1 - i) % capacity)];
    return k;
}

void PulseAnchors::clear() noexcept { ring_.lock()->n = 0; }

} // namespace qv
