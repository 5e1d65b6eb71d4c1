/*
 * Moves findings from the unlocked local list into the locked shared one and out to the reader,
 * counting those that do not fit.
 */
#include "analysis/finding_queue.h"

namespace qv {

FindingQueue::FindingQueue()
    : shared_(std::make_unique<platform::TryLocked<Shared>>()),
      local_(std::make_unique<platform::FixedList<RawFinding, lcap>>()),
      drainBuf_(std::make_unique<Shared>()) {}

void FindingQueue::flush() noexcept {
    if (local_->empty()) return;
    const std::int64_t moved = shared_->lock()->append(local_->begin(), local_->size());
    if (moved < local_->size()) missed.store(missed.load() + (local_->size() - moved));
    // The leftovers go too: if 60 of 100 fit, missed grows by 40.
    local_->clear();
}

std::vector<RawFinding> FindingQueue::drain() { return platform::takeAll(*shared_, *drainBuf_); }

void FindingQueue::clear() noexcept {
    shared_->lock()->clear();
    local_->clear();
    missed.store(0);
}

} // namespace qv
