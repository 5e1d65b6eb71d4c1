// One detection as it leaves the analysis thread.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

struct RawFinding {
    std::int32_t kind = 0;      // a Fault raw value
    std::int32_t channel = -1;  // -1: the whole device or stream
    std::int64_t sample = 0;
    double value = 0;
    double extra = 0;
    std::int32_t how = 0;       // a GlitchHow raw value for glitches
    double aux = 0;
    std::int32_t block = 0;
};

// How a glitch was caught.
enum class GlitchHow : std::int32_t {
    step = 0,
    jump = 1,
    slip = 2,
    more = 3,
};

inline constexpr std::array<std::string_view, 4> glitchHowNames = {"step", "jump", "slip", "more"};

// No value outside 0...3.
constexpr std::optional<GlitchHow> glitchHowFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 3) return std::nullopt;
    return static_cast<GlitchHow>(raw);
}

constexpr std::int32_t rawValue(GlitchHow h) noexcept { return static_cast<std::int32_t>(h); }

} // namespace qv
