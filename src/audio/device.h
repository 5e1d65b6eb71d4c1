// One audio device as the program sees it.
#pragma once

#include <cstdint>
#include <string>

namespace qv {

struct Device {
    std::uint32_t id = 0;
    std::string name;
    std::int64_t ins = 0;  // input channels
    std::int64_t outs = 0; // output channels
    double sr = 0;         // nominal rate in Hz; 0 when unknown

    bool operator==(const Device&) const = default;

    // "Studio · 2 in / 4 out · 48000 Hz", "Speakers · 2 out".
    std::string summary() const;
};

} // namespace qv
