// The eight test signals and the two properties the analysis switches on.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace qv {

enum class TestSignal : int {
    tonePerChannel = 0,
    sameTone = 1,
    pink = 2,
    white = 3,
    sweep = 4,
    pulse = 5,
    lsb = 6,
    silence = 7,
};

struct TestSignalInfo {
    std::string_view name;    // menu text
    bool tonePerChannelMode;  // every channel carries its own grid tone
    bool smoothSlope;         // a single sine of a known grid frequency
};

// Indexed by the raw value.
inline constexpr std::array<TestSignalInfo, 8> testSignalTable = {{
    {"Tone per channel (804\u20267608 Hz)", true, true},
    {"Same tone, 1008 Hz", false, true},
    {"Pink noise", false, false},
    {"White noise", false, false},
    {"Sweep 20 Hz \u2013 20 kHz", false, false},
    {"Pulse 1/s (polarity)", false, false},
    {"LSB tone 1008 Hz, \u221290 dBFS (bit depth)", false, true},
    {"Silence (device noise floor)", false, false},
}};

// Raw order; the signal menu is filled in this order.
inline constexpr std::array<TestSignal, 8> allTestSignals = {
    TestSignal::tonePerChannel, TestSignal::sameTone, TestSignal::pink, TestSignal::white,
    TestSignal::sweep,          TestSignal::pulse,    TestSignal::lsb,  TestSignal::silence,
};

constexpr int rawValue(TestSignal s) noexcept { return static_cast<int>(s); }

// No signal outside 0...7.
constexpr std::optional<TestSignal> testSignalFromRaw(std::int64_t raw) noexcept {
    if (raw < 0 || raw > 7) return std::nullopt;
    return static_cast<TestSignal>(raw);
}

constexpr std::string_view name(TestSignal s) noexcept {
    return testSignalTable[static_cast<std::size_t>(s)].name;
}
constexpr bool tonePerChannelMode(TestSignal s) noexcept {
    return testSignalTable[static_cast<std::size_t>(s)].tonePerChannelMode;
}
constexpr bool smoothSlope(TestSignal s) noexcept {
    return testSignalTable[static_cast<std::size_t>(s)].smoothSlope;
}

} // namespace qv
