/*
 * Hands clock-jump records across threads: push gives up at once, drain and clear wait.
 */
#include "audio/skip_log.h"

namespace qv {

void SkipLog::push(const SkipEvent& e) noexcept {
    if (auto log = log_.tryLock()) (void)log->push(e);
}

std::vector<SkipEvent> SkipLog::drain() {
    Events copy;
    return platform::takeAll(log_, copy);
}

void SkipLog::clear() noexcept { log_.lock()->clear(); }

} // namespace qv
