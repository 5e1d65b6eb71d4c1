// Shared limits of the whole program.
#pragma once

#include <cstdint>

namespace qv {

// Channel limit in each direction; every per-channel table is sized by it.
inline constexpr std::int64_t MAXCH = 64;

} // namespace qv
