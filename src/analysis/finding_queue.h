// Hand-off of raw findings from the analysis thread to the main thread.
// The analysis collects a block's findings privately and moves them into
// the shared buffer with one locked copy; what does not fit is counted.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "analysis/raw_finding.h"
#include "platform/fixed_list.h"
#include "platform/try_locked.h"
#include "relaxed.h"

namespace qv {

class FindingQueue {
public:
    static constexpr std::int64_t cap = 4096;
    static constexpr std::int64_t lcap = 256;

    FindingQueue();

    // Analysis thread, no lock.
    void push(const RawFinding& f) noexcept {
        if (!local_->push(f)) missed.store(missed.load() + 1);
    }
    // Analysis thread, end of every block.
    void flush() noexcept;
    // Main thread, once the analysis thread has ended.
    void flushFinal() noexcept { flush(); }
    // Main thread, every tick: the shared findings in push order.
    std::vector<RawFinding> drain();
    // While no analysis runs.
    void clear() noexcept;

    // Findings dropped because a buffer was full, since the last clear().
    // Written by the analysis thread only during a run.
    Relaxed<std::int64_t> missed{0};

private:
    using Shared = platform::FixedList<RawFinding, cap>;
    // On the heap: two lists of `cap` findings are too big for a stack.
    std::unique_ptr<platform::TryLocked<Shared>> shared_;
    std::unique_ptr<platform::FixedList<RawFinding, lcap>> local_;
    std::unique_ptr<Shared> drainBuf_;  // main thread only
};

} // namespace qv
