// What the block driver works out once per block for every channel's detectors.
#pragma once

#include <cstdint>

namespace qv {

struct BlockConsts {
    std::int64_t pos;
    std::int64_t n;
    bool settled;
    std::int32_t zeroMin;
    std::int32_t silenceMin;
    std::int32_t deadAfter;
    std::int32_t runCap;
    std::int32_t gapMax;  // runs this long or longer give no gap finding
    std::int64_t recentSpan;
    float clip;
    float flatHigh;
    bool ownClip;
    bool jumpMode;
    bool scanning;
    std::int64_t sources;
    std::int64_t quietFrom;
    std::int64_t rawPos;
    bool constant;  // constantSignal, taken once per block
};

} // namespace qv
