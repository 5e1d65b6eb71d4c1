// The kinds of finding and their display attributes.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

enum class Fault : int {
    dropout = 0,
    gap = 1,
    dead = 2,
    glitch = 3,
    clip = 4,
    bits = 5,
    noise = 6,
    level = 7,
    routing = 8,
    drift = 9,
    dc = 10,
    overload = 11,
    format = 12,
    latency = 13,
    polarity = 14,
};

// `colour` and `textColour` name members of the palette; drawing code looks
// them up in the current palette when it draws.
struct FaultInfo {
    std::string_view name;
    std::string_view shortCode; // always four characters, space padded
    std::string_view colour;
    std::string_view textColour;
    bool sticky;
    bool serious;
    bool countEach;
};

inline constexpr int faultCount = 15;

inline constexpr std::array<FaultInfo, faultCount> faultTable{{
    {"Dropout", "DROP", "bad", "badUi", false, true, true},
    {"Signal gap", "GAP ", "bad", "badUi", false, true, true},
    {"Dead channel", "DEAD", "bad", "badUi", true, true, false},
    {"Glitch", "GLCH", "warn", "warnUi", false, true, true},
    {"Clip", "CLIP", "bad", "badUi", false, false, false},
    {"Bit depth", "BITS", "purple", "purpleUi", true, false, false},
    {"Noise / THD", "NOIS", "cyan", "cyanUi", true, false, false},
    {"Level", "LVL ", "blue", "blueUi", true, false, false},
    {"Routing", "ROUT", "purple", "purpleUi", true, true, false},
    {"Clock drift", "DRFT", "cyan", "cyanUi", true, false, false},
    {"DC offset", "DC  ", "blue", "blueUi", true, false, false},
    {"Overload", "OVLD", "warn", "warnUi", false, false, false},
    {"Format", "FMT ", "warn", "warnUi", false, true, false},
    {"Latency", "LATN", "cyan", "cyanUi", true, true, false},
    {"Polarity", "POL ", "purple", "purpleUi", true, true, false},
}};

// Every kind in raw-value order.
inline constexpr std::array<Fault, faultCount> allFaults = [] {
    std::array<Fault, faultCount> all{};
    for (int i = 0; i < faultCount; ++i) all[static_cast<std::size_t>(i)] = static_cast<Fault>(i);
    return all;
}();

constexpr int rawValue(Fault f) noexcept { return static_cast<int>(f); }

// The kind of a raw value 0…14; none for any other integer.
constexpr std::optional<Fault> faultFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw >= faultCount) return std::nullopt;
    return static_cast<Fault>(raw);
}

constexpr const FaultInfo& info(Fault f) noexcept { return faultTable[static_cast<std::size_t>(f)]; }
constexpr std::string_view name(Fault f) noexcept { return info(f).name; }
constexpr std::string_view shortCode(Fault f) noexcept { return info(f).shortCode; }
constexpr std::string_view colour(Fault f) noexcept { return info(f).colour; }
constexpr std::string_view textColour(Fault f) noexcept { return info(f).textColour; }
constexpr bool sticky(Fault f) noexcept { return info(f).sticky; }
constexpr bool serious(Fault f) noexcept { return info(f).serious; }
constexpr bool countEach(Fault f) noexcept { return info(f).countEach; }

namespace detail {
constexpr unsigned faultMask(bool FaultInfo::*flag) {
    unsigned m = 0;
    for (int i = 0; i < faultCount; ++i)
        if (faultTable[static_cast<std::size_t>(i)].*flag) m |= 1u << i;
    return m;
}
} // namespace detail

// The ring keeps one 16-bit flag set per position, one bit per kind.
static_assert(faultCount <= 16, "a kind of finding needs a flag bit of the ring");
static_assert(detail::faultMask(&FaultInfo::sticky) == 0x67E4);
static_assert(detail::faultMask(&FaultInfo::serious) == 0x710F);
static_assert(detail::faultMask(&FaultInfo::countEach) == 0xB);

} // namespace qv
