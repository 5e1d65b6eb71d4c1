#include "analysis/bit_depth.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "analysis/engine_math.h"

namespace qv {

namespace {

using v4d = double __attribute__((vector_size(32)));
using v4f = float __attribute__((vector_size(16)));
using v4l = std::int64_t __attribute__((vector_size(32)));

// Distance of v from the nearest integer, lane by lane. Any rounding to
// nearest gives the same distance (a half is a half either way);
// |v| >= 2^51 is integral, and NaN counts as on the grid too.
[[gnu::always_inline]] inline v4f gridDistance(v4d v) noexcept {
    constexpr double magic = 6755399441055744.0;  // 1.5 * 2^52
    const v4l absMask = {INT64_MAX, INT64_MAX, INT64_MAX, INT64_MAX};
    const v4d r = (v + magic) - magic;
    const v4d d = reinterpret_cast<v4d>(reinterpret_cast<v4l>(v - r) & absMask);
    const v4l small = reinterpret_cast<v4d>(reinterpret_cast<v4l>(v) & absMask) < 2251799813685248.0;
    return __builtin_convertvector(reinterpret_cast<v4d>(reinterpret_cast<v4l>(d) & small), v4f);
}

[[gnu::always_inline]] inline v4f maxOf(v4f a, v4f b) noexcept { return b > a ? b : a; }

// Four samples' distances from the 16-, 20- and 24-bit grids into the maxima.
[[gnu::always_inline]] inline void take(v4d x, v4f& d16, v4f& d20, v4f& d24) noexcept {
    d16 = maxOf(d16, gridDistance(x * 32768.0));
    d20 = maxOf(d20, gridDistance(x * 524288.0));
    d24 = maxOf(d24, gridDistance(x * 8388608.0));
}

[[gnu::always_inline]] inline float most(v4f d) noexcept {
    return std::max(std::max(d[0], d[1]), std::max(d[2], d[3]));
}

} // namespace

QV_SAMPLE_LOOP void BitDepth::feed(std::int64_t c, const float* plane, std::int64_t offset, std::int64_t end) noexcept {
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
    // Four samples at a time. The distances are never negative nor NaN, so
    // the order in which their maxima are taken does not matter.
    v4f d16 = {b.dev16, 0, 0, 0}, d20 = {b.dev20, 0, 0, 0}, d24 = {b.dev24, 0, 0, 0};
    std::int64_t i = first;
    for (; i + 12 < end; i += 16) {
        take(v4d{plane[i], plane[i + 4], plane[i + 8], plane[i + 12]}, d16, d20, d24);
    }
    if (i < end) {
        // The last one to three, the idle lanes on the grid.
        v4d x = {0, 0, 0, 0};
        for (int l = 0; i < end; i += 4, ++l) x[l] = plane[i];
        take(x, d16, d20, d24);
    }
    b.dev16 = most(d16);
    b.dev20 = most(d20);
    b.dev24 = most(d24);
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
