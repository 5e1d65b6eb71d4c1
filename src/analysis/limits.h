// Detection thresholds of one sensitivity.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qv {

// Every field defaults to the "Normal" preset.
struct Limits {
    std::int64_t zeroSamples = 10;
    double glitchFactor = 3.5;
    float clipThreshold = 0.9995f;
    double snrMin = 60;
    double levelTolerance = 3;
    double ppmMax = 50;
    double dcMax = 0.002;
    std::int32_t expectedBits = 0;
    double jumpFloor = 0.05;
    double jumpNoise = 8;

    // 0 "Relaxed", 2 "Strict", anything else "Normal".
    static Limits forSensitivity(std::int64_t s) noexcept;

    static const std::array<std::string_view, 3> names;
    static const std::array<std::string_view, 3> uses;

    // (label, limit text) for Level, Noise, Drift, Gap, DC and Glitch.
    std::vector<std::pair<std::string, std::string>> rows() const;

    bool operator==(const Limits&) const = default;
};

} // namespace qv
