#include "analysis/bit_depth.h"

#include <bit>
#include <cmath>
#include <cstring>

#include "analysis/engine_math.h"

namespace qv {

namespace {

// Distance of v from the nearest integer. Any rounding to nearest gives the
// same distance (a half is a half either way); |v| >= 2^51 is integral.
inline float gridDistance(double v) noexcept {
    constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52
    if (!(std::fabs(v) < 2251799813685248.0)) return 0.0f;  // also NaN
    const double r = (v + magic) - magic;
    return static_cast<float>(std::fabs(v - r));
}

} // namespace

void BitDepth::feed(std::int64_t c, const float* plane, std::int64_t offset, std::int64_t end) noexcept {
    Channel& b = ch[c];
    std::uint64_t spr = b.spread;
    float d16 = b.dev16, d20 = b.dev20, d24 = b.dev24;
    // Every fourth sample of the stream, wherever the chunk starts.
    for (std::int64_t i = (offset + 3) & ~std::int64_t{3}; i < end; i += 4) {
        const float x = plane[i];
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        const std::uint64_t h = (static_cast<std::uint64_t>(bits) * 0x9E3779B97F4A7C15ull) >> 58;
        spr |= std::uint64_t{1} << h;
        const double xd = x;
        d16 = fmaxF(d16, gridDistance(xd * 32768.0));
        d20 = fmaxF(d20, gridDistance(xd * 524288.0));
        d24 = fmaxF(d24, gridDistance(xd * 8388608.0));
    }
    b.spread = spr;
    b.dev16 = d16;
    b.dev20 = d20;
    b.dev24 = d24;
}

std::int32_t BitDepth::close(std::int64_t c) noexcept {
    Channel& b = ch[c];
    std::int32_t bits;
    if (std::popcount(b.spread) < 40) {
        bits = -1;
    } else if (b.dev16 < 0.002f) {
        bits = 16;
    } else if (b.dev20 < 0.002f) {
        bits = 20;
    } else if (b.dev24 < 0.002f) {
        bits = 24;
    } else {
        bits = 0;
    }
    b = {};
    return bits;
}

std::int32_t BitDepth::majority(const ReadingSlot* readings, std::int64_t count) noexcept {
    std::int64_t n24 = 0, n20 = 0, n16 = 0, n0 = 0;
    for (std::int64_t k = 0; k < count; ++k) {
        if (!readings[k].active.load()) continue;
        const std::int32_t b = readings[k].bits.load();
        if (b < 0) continue;
        if (b == 24) ++n24;
        else if (b == 20) ++n20;
        else if (b == 16) ++n16;
        else ++n0;
    }
    const std::int64_t depth[4] = {0, 24, 20, 16};
    const std::int64_t counts[4] = {n0, n24, n20, n16};
    std::int32_t winner = -1;
    std::int64_t most = 0;
    for (int i = 0; i < 4; ++i) {
        // ties go to the later candidate
        if (counts[i] > 0 && counts[i] >= most) {
            most = counts[i];
            winner = static_cast<std::int32_t>(depth[i]);
        }
    }
    return winner;
}

} // namespace qv
