// A stretch of one channel's input around a finding.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

struct Snapshot {
    std::int64_t channel;
    double sr;
    std::int64_t start;   // stream position of data[0]
    std::int64_t eventAt; // stream position of the finding
    std::vector<float> data;
    std::vector<float> wideLo{};
    std::vector<float> wideHi{};
    std::int64_t wideStart = 0;
    std::int64_t wideBucket = 0; // 0: no overview yet

    // Seconds of wide overview kept around a finding.
    static constexpr double wideSeconds = 5.0;
};

} // namespace qv
