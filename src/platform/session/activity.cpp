/*
 * Tokens come from one process-wide atomic counter, so concurrent callers get distinct values;
 * ending does nothing.
 */
#include "platform/session/activity.h"

#include <atomic>

namespace qv::platform {

std::uint64_t beginActivity(const std::string&) {
    static std::atomic<std::uint64_t> next{0};
    return next.fetch_add(1, std::memory_order_relaxed) + 1;
}

void endActivity(std::uint64_t) {}

} // namespace qv::platform
