#include "platform/audio/frame_clock.h"

#include <gtest/gtest.h>

#include <cstdint>

using qv::platform::audio::jackToHost;
using qv::platform::audio::unwrapFrameTime;

namespace {
constexpr std::int64_t wrap = std::int64_t{1} << 32;
}

TEST(FrameClock, UnwrapsAcrossThe32BitWrap) {
    struct Case {
        std::int64_t previous;
        std::uint32_t now;
        std::int64_t expected;
    };
    const Case cases[] = {
        {-1, 7, 7},                                     // first reading
        {1000, 1256, 1256},                             // in step
        {wrap - 100, 156, wrap + 156},                  // across the wrap
        {5 * wrap - 10, 5, 5 * wrap + 5},               // a later wrap
        {wrap + 5, 0xFFFFFFF6u, wrap - 10},             // a step back over the wrap
        {3 * wrap + 1000, 500, 3 * wrap + 500},         // a step back
        {wrap - 1, 0x7FFFFFFEu, wrap + 0x7FFFFFFE},   // the largest step forward, 2^31 - 1
        {wrap - 1, 0x7FFFFFFFu, 0x7FFFFFFF},          // 2^31 ahead reads as 2^31 back
    };
    for (const auto& c : cases)
        EXPECT_EQ(unwrapFrameTime(c.previous, c.now), c.expected) << c.previous << " " << c.now;
}

TEST(FrameClock, LongRunNeverRewinds) {
    // 256-frame cycles from just before the wrap: the unwrapped time climbs
    // by 256 every time, with no false step of -2^32.
    std::int64_t t = -1;
    std::uint32_t raw = 0xFFFFFFFFu - 256 * 10 + 1;
    std::int64_t prev = -1;
    for (int i = 0; i < 40; ++i) {
        t = unwrapFrameTime(t, raw);
        if (prev >= 0) {
            ASSERT_EQ(t - prev, 256);
        }
        prev = t;
        raw += 256;
    }
    EXPECT_GT(t, wrap);
}

TEST(FrameClock, JackTimeToHostTime) {
    EXPECT_EQ(jackToHost(1000, 0), 1000000u);
    EXPECT_EQ(jackToHost(1000, -400), 999600u);
    EXPECT_EQ(jackToHost(0, -5), 1u); // 0 stays "not known"
}
