/*
 * Pins the arithmetic of the tone grid and the table of test signals: the window length sets the
 * bin spacing, and channel tones sit on whole bins.
 */
#include <gtest/gtest.h>

#include <string>

#include "audio/test_signal.h"
#include "audio/tone.h"

namespace qv {
namespace {

TEST(Tone, WindowSizeRoundsHalfAwayAndHasAFloor) {
    // 3000 / 12 gives 250, which the floor lifts to 256; 8000 / 12 = 666.67 rounds to 667.
    EXPECT_EQ(Tone::windowSize(3000), 256);
    EXPECT_EQ(Tone::windowSize(8000), 667);
    EXPECT_EQ(Tone::windowSize(48000), 4000);
    EXPECT_EQ(Tone::windowSize(18006), 1501);  // 1500.5 rounds up
    EXPECT_EQ(Tone::windowSize(192000), 16000);
    EXPECT_DOUBLE_EQ(Tone::grid(8000), 8000.0 / 667.0);
}

TEST(Tone, ChannelFrequencies) {
    EXPECT_DOUBLE_EQ(Tone::hz(0, 48000), 804);
    // A bin is 48000 / 4000 = 12 Hz; channel 1 uses bin 67 + 9 = 76, and channel 64 wraps to
    // channel 0.
    EXPECT_DOUBLE_EQ(Tone::hz(1, 48000), 912);
    EXPECT_DOUBLE_EQ(Tone::hz(63, 48000), 7608);
    EXPECT_DOUBLE_EQ(Tone::hz(64, 48000), 804);
    EXPECT_DOUBLE_EQ(Tone::fixed(48000), 1008);
    EXPECT_EQ(Tone::bin(-1), 58);  // the remainder keeps the channel's sign
}

TEST(TestSignal, TableAndRawValues) {
    // The literal is split because a hex escape would otherwise take the following 7608 as more
    // digits.
    EXPECT_EQ(name(TestSignal::tonePerChannel), "Tone per channel (804\xE2\x80\xA6" "7608 Hz)");
    EXPECT_EQ(name(TestSignal::sweep), "Sweep 20 Hz \xE2\x80\x93 20 kHz");
    EXPECT_EQ(name(TestSignal::lsb), "LSB tone 1008 Hz, \xE2\x88\x92" "90 dBFS (bit depth)");
    EXPECT_EQ(name(TestSignal::silence), "Silence (device noise floor)");
    int mask = 0;
    for (std::size_t i = 0; i < allTestSignals.size(); ++i) {
        EXPECT_EQ(rawValue(allTestSignals[i]), static_cast<int>(i));
        if (smoothSlope(allTestSignals[i])) mask |= 1 << i;
        EXPECT_EQ(tonePerChannelMode(allTestSignals[i]), i == 0);
    }
    // Bits 0, 1 and 6 are set: only those raw values have a smooth slope.
    EXPECT_EQ(mask, 0x43);
    EXPECT_EQ(testSignalFromRaw(5), TestSignal::pulse);
    EXPECT_FALSE(testSignalFromRaw(8).has_value());
    EXPECT_FALSE(testSignalFromRaw(-1).has_value());
}

} // namespace
} // namespace qv
