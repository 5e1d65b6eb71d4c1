// The process activity a running test holds. Linux has no such thing: these
// keep the call sites and hand out tokens that mean nothing.
#pragma once

#include <cstdint>
#include <string>

namespace qv::platform {

// Never 0, so 0 can stand for "no activity".
std::uint64_t beginActivity(const std::string& reason);
void endActivity(std::uint64_t token);

} // namespace qv::platform
