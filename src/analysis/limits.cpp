/*
 * Maps a sensitivity number to a set of detection limits, and renders a set as pairs of label and
 * text. Numbers are formatted with std::to_chars, so the text is the same in every locale. The
 * names and uses follow the order of the sensitivity numbers, 0 being the loosest.
 */
#include "analysis/limits.h"

#include <charconv>
#include <cmath>

namespace qv {

const std::array<std::string_view, 3> Limits::names = {"Relaxed", "Normal", "Strict"};
const std::array<std::string_view, 3> Limits::uses = {
    "For a noisy analogue path.",
    "For most links, analogue or digital.",
    "For a bit-perfect digital link.",
};

Limits Limits::forSensitivity(std::int64_t s) noexcept {
    if (s == 0) {
        return Limits{.zeroSamples = 32, .glitchFactor = 8.0, .clipThreshold = 0.9995f,
                      .snrMin = 40, .levelTolerance = 6, .ppmMax = 200, .dcMax = 0.01,
                      .expectedBits = 0, .jumpFloor = 0.10, .jumpNoise = 8};
    }
    if (s == 2) {
        return Limits{.zeroSamples = 3, .glitchFactor = 2.0, .clipThreshold = 0.9995f,
                      .snrMin = 80, .levelTolerance = 1, .ppmMax = 10, .dcMax = 0.0005,
                      .expectedBits = 0, .jumpFloor = 0.02, .jumpNoise = 8};
    }
    // 1 and any number out of range get the struct's default values.
    return Limits{};
}

namespace {

// printf's %g (precision 6) without the process locale.
std::string fmtG(double v) {
    char b[64];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 6);
    return std::string(b, r.ptr);
}

// printf's %.0f without the process locale.
std::string fmtF0(double v) {
    // The largest finite double has 309 digits before the point, so 400 characters hold it with
    // its sign.
    char b[400];
    auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::fixed, 0);
    return r.ec == std::errc{} ? std::string(b, r.ptr) : std::string("inf");
}

std::string fmtInt(std::int64_t v) {
    char b[32];
    auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}

} // namespace

std::vector<std::pair<std::string, std::string>> Limits::rows() const {
    std::vector<std::pair<std::string, std::string>> out;
    out.reserve(6);
    out.emplace_back("Level", "\u00B1" + fmtG(levelTolerance) + " dB from reference");
    out.emplace_back("Noise", "S/N under " + fmtG(snrMin) + " dB");
    out.emplace_back("Drift", "over " + fmtG(ppmMax) + " ppm");
    out.emplace_back("Gap", fmtInt(zeroSamples) + " silent samples");
    // The minus sign is part of the text, so the logarithm is negated: 0.01 gives 40 and reads as
    // minus 40 dBFS. This holds for a dcMax below 1.
    out.emplace_back("DC", "over \u2212" + fmtF0(-20.0 * std::log10(dcMax)) + " dBFS");
    out.emplace_back("Glitch", fmtG(glitchFactor) + "\u00D7 slope, " + fmtG(jumpFloor * 100) + " % jump");
    return out;
}

} // namespace qv
