#include "analysis/bit_depth.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

namespace qv {

namespace {

using v2d = double __attribute__((vector_size(16)));
using v2f = float __attribute__((vector_size(8)));
using v2l = std::int64_t __attribute__((vector_size(16)));

// Distance of v from the nearest integer, lane by lane. Any rounding to
// nearest gives the same distance (a half is a half either way);
// |v| >= 2^51 is integral, and NaN counts as on the grid too.
inline v2f gridDistance(v2d v) noexcept {
    constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52
    const v2l absMask = {INT64_MAX, INT64_MAX};
    const v2d r = (v + magic) - magic;
    const v2d d = reinterpret_cast<v2d>(reinterpret_cast<v2l>(v - r) & absMask);
    const v2l small = reinterpret_cast<v2d>(reinterpret_cast<v2l>(v) & absMask) < 2251799813685248.0;
    return __builtin_convertvector(reinterpret_cast<v2d>(reinterpret_cast<v2l>(d) & small), v2f);
}

inline v2f maxOf(v2f a, v2f b) noexcept { return b > a ? b : a; }

} // namespace

void BitDepth::feed(std::int64_t c, const float* plane, std::int64_t offset, std::int64_t end) noexcept {
    Channel& b = ch[c];
    // Every fourth sample of the stream, wherever the chunk starts.
    const std::int64_t first = (offset + 3) & ~std::int64_t{3};
    std::uint64_t spr = b.spread;
    for (std::int64_t i = first; i < end; i += 4) {
        std::uint32_t bits;
        std::memcpy(&bits, plane + i, sizeof bits);
        const std::uint64_t h = (static_cast<std::uint64_t>(bits) * 0x9E3779B97F4A7C15ull) >> 58;
        spr |= std::uint64_t{1} << h;
    }
    b.spread = spr;
    // Two samples at a time. The distances are never negative nor NaN, so
    // the order in which their maxima are taken does not matter.
    v2f d16 = {b.dev16, 0}, d20 = {b.dev20, 0}, d24 = {b.dev24, 0};
    std::int64_t i = first;
    for (; i + 4 < end; i += 8) {
        const v2d x = {plane[i], plane[i + 4]};
        d16 = maxOf(d16, gridDistance(x * 32768.0));
        d20 = maxOf(d20, gridDistance(x * 524288.0));
        d24 = maxOf(d24, gridDistance(x * 8388608.0));
    }
    if (i < end) {
        const v2d x = {plane[i], 0};
        d16 = maxOf(d16, gridDistance(x * 32768.0));
        d20 = maxOf(d20, gridDistance(x * 524288.0));
        d24 = maxOf(d24, gridDistance(x * 8388608.0));
    }
    b.dev16 = std::max(d16[0], d16[1]);
    b.dev20 = std::max(d20[0], d20[1]);
    b.dev24 = std::max(d24[0], d24[1]);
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
