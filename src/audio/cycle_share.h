// How much host time our own output and input callbacks took together in one
// cycle of a device that serves both directions. No lock: each field is one
// whole relaxed 64-bit value with a single writer.
#pragma once

#include <cstdint>

#include "relaxed.h"

namespace qv {

class CycleShare {
public:
    static constexpr std::int64_t settleCalls = 200;

    // Main thread, while no unit runs.
    void reset(std::uint64_t periodTicks) noexcept;
    // Output IO thread, at the end of every output callback.
    void output(std::uint64_t entry, std::uint64_t took) noexcept;
    // Input IO thread, at the end of every input callback.
    void input(std::uint64_t entry, std::uint64_t took) noexcept;

    Relaxed<std::uint64_t> outEntry;  // 0 = none since the last reset
    Relaxed<std::uint64_t> outTook;
    Relaxed<std::uint64_t> period;    // 0 = no period given
    Relaxed<std::uint64_t> maxSum;
    Relaxed<std::uint64_t> lastSum;
    Relaxed<std::int64_t> settle;
};

} // namespace qv
