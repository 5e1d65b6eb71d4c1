#include "analysis/finding_queue.h"

#include <algorithm>

namespace qv {

FindingQueue::FindingQueue()
    : buf_(new RawFinding[cap]()), local_(new RawFinding[lcap]()), drainBuf_(new RawFinding[cap]()) {}

void FindingQueue::flush() noexcept {
    if (ln_ == 0) return;
    slot_.lock();
    const std::int64_t room = cap - n_;
    const std::int64_t moved = std::min(ln_, room);
    std::copy(local_.get(), local_.get() + moved, buf_.get() + n_);
    n_ += moved;
    if (moved < ln_) missed.store(missed.load() + (ln_ - moved));
    ln_ = 0;
    slot_.unlock();
}

std::vector<RawFinding> FindingQueue::drain() {
    // Copy into the main thread's own fixed buffer under the lock and build
    // the list after releasing it: nothing allocates while the lock is held.
    slot_.lock();
    const std::int64_t k = n_;
    std::copy(buf_.get(), buf_.get() + k, drainBuf_.get());
    n_ = 0;
    slot_.unlock();
    return std::vector<RawFinding>(drainBuf_.get(), drainBuf_.get() + k);
}

void FindingQueue::clear() noexcept {
    slot_.lock();
    n_ = 0;
    slot_.unlock();
    ln_ = 0;
    missed.store(0);
}

} // namespace qv
