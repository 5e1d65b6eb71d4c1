/*
 * Pins the exact text that the formatting functions give for levels, timecodes, durations, channel
 * lists and Unicode strings. Most tests run a table of inputs against literal results, with NaN,
 * infinity, negative and oversized values among them. The time zone and the locale belong to the
 * whole process, so the two tests that change them put the old values back: one through EnvScope,
 * the other by hand. Several functions differ in how they round, and the tables record where.
 */
#include "findings/c_format.h"
#include "findings/log.h"
#include "findings/text.h"
#include "tests/findings/test_support.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace qv {
namespace {

// Comparisons with NaN are false, so a guard such as x < 0 lets it through. That is why it has its
// own rows in the tables below.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

TEST(Text, DecibelsAndBack) {
    struct Case { double x, want; };
    // The floor of -240 is what 20 * log10(1e-12) gives. Zero, negative values and NaN, which have
    // no usable logarithm, end at the same floor.
    for (const Case c : {Case{0, -240}, Case{1e-12, -240}, Case{-1, -240}, Case{nan, -240}, Case{1, 0},
                         Case{0.1, -20}, Case{2, 20 * std::log10(2.0)}})
        EXPECT_DOUBLE_EQ(dB(c.x), c.want) << c.x;
    EXPECT_DOUBLE_EQ(lin(-20), 0.1);
    EXPECT_DOUBLE_EQ(lin(0), 1);
}

// The halves here, 2.5 and 1.25, are exact in binary, and printf in its usual rounding mode would
// take them to the even digit, 2 and 1.2. A value that rounds to zero loses its minus: -0.04 with
// one digit reads +0.0.
TEST(Text, FmtSignedRoundsHalfAwayFromZero) {
    struct Case { double v; int d; const char* want; };
    for (const Case c : {Case{2.5, 0, "+3"}, Case{-2.5, 0, "-3"}, Case{1.25, 1, "+1.3"}, Case{-1.25, 1, "-1.3"},
                         Case{0.04, 1, "+0.0"}, Case{-0.04, 1, "+0.0"}, Case{-0.0001, 2, "+0.00"},
                         Case{-0.0, 1, "+0.0"}, Case{0, 0, "+0"}, Case{12.345, 2, "+12.35"}, Case{-7, 0, "-7"}})
        EXPECT_EQ(fmtSigned(c.v, c.d), c.want) << c.v << " " << c.d;
}

TEST(Text, FmtDB) {
    struct Case { double x; int d; const char* want; };
    // The limit is applied before rounding: -140 turns into the infinity text, while -139.99 is
    // still a number and then rounds to -140.0. Positive values get no plus sign.
    for (const Case c : {Case{-140, 1, "  -\u221E"}, Case{-500, 1, "  -\u221E"}, Case{-139.99, 1, "-140.0"},
                         Case{-20, 1, "-20.0"}, Case{-6.5, 1, "-6.5"}, Case{-6.54, 2, "-6.54"}, Case{3, 0, "3"}})
        EXPECT_EQ(fmtDB(c.x, c.d), c.want) << c.x;
    EXPECT_EQ(fmtDB(-20), "-20.0");
}

TEST(Text, LeftPaddedCountsUserPerceivedCharacters) {
    struct Case { const char* s; std::int64_t w; const char* want; };
    // Counting bytes would go wrong here: the flag takes 8 bytes, so a width of 2 would add no
    // space at all. A text already wider than asked is returned uncut.
    for (const Case c : {Case{"ab", 4, "  ab"}, Case{"abcd", 2, "abcd"}, Case{"", 3, "   "},
                         // e + combining acute is one character; a flag is one character.
                         Case{"e\u0301", 3, "  e\u0301"}, Case{"\U0001F1E9\U0001F1EA", 2, " \U0001F1E9\U0001F1EA"},
                         Case{"\u00C4x", 3, " \u00C4x"}})
        EXPECT_EQ(leftPadded(c.s, c.w), c.want) << c.s;
}

TEST(Text, Timecodes) {
    struct Case { double s, fps; const char* want; };
    // The frame rate is rounded to a whole number first. At 25.4 the frame of 0.99 s is 0.99 * 25
    // = 24.75, cut to 24; with the raw rate it would be 25, a frame that does not exist at 25 per
    // second. Hours run past 24 instead of wrapping.
    for (const Case c : {Case{25 * 3600 + 61.5, 25, "25:01:01:12"}, Case{0.99, 25.4, "00:00:00:24"},
                         Case{-3, 25, "00:00:00:00"}, Case{nan, 25, "00:00:00:00"}, Case{1.999, 30, "00:00:01:29"},
                         // No frame rate worth the name: frame digit 0, never a crash.
                         Case{1.5, nan, "00:00:01:00"}, Case{1.5, 0.2, "00:00:01:00"}, Case{1.5, -5, "00:00:01:00"}})
        EXPECT_EQ(timecode(c.s, c.fps), c.want) << c.s << " @ " << c.fps;
    // Far too long: some sound text, no overflow.
    EXPECT_FALSE(timecode(inf, 25).empty());
    EXPECT_FALSE(timecode(1e300, 25).empty());

    struct FrameCase { std::int64_t f; double fps; const char* want; };
    // Unlike timecode, this one wraps at midnight: 24 hours of frames at 25 per second read
    // 00:00:00:00. A rate that rounds below 1, or is NaN, counts as one frame per second, so 3
    // frames make 3 seconds.
    for (const FrameCase c : {FrameCase{90000, 25, "01:00:00:00"}, FrameCase{24 * 3600 * 25, 25, "00:00:00:00"},
                              FrameCase{3, 0.4, "00:00:03:00"}, FrameCase{-10, 25, "00:00:00:00"},
                              FrameCase{31, 30, "00:00:01:01"}, FrameCase{5, nan, "00:00:05:00"},
                              FrameCase{7, 1.4, "00:00:07:00"}})
        EXPECT_EQ(timecodeFrames(c.f, c.fps), c.want) << c.f << " @ " << c.fps;
    EXPECT_FALSE(timecodeFrames(std::numeric_limits<std::int64_t>::max(), 1e300).empty());
}

TEST(Text, TimecodeOfTheTimeOfDay) {
    // Built from local time, so the expected hours hold in whatever zone the test runs. 999 ms at
    // 29.97, taken as 30, is frame 29.97, cut to 29 and not carried into the next second.
    const Date d = test::localDate(2024, 1, 31, 12, 34, 56, 999);
    struct Case { double fps; const char* want; };
    for (const Case c : {Case{25, "12:34:56:24"}, Case{29.97, "12:34:56:29"}, Case{30, "12:34:56:29"},
                         Case{0.3, "12:34:56:00"}, Case{nan, "12:34:56:00"}})
        EXPECT_EQ(timecodeDate(d, c.fps), c.want) << c.fps;
    EXPECT_EQ(timecodeDate(test::localDate(2024, 1, 31, 0, 0, 0, 40), 25), "00:00:00:01");
}

TEST(Text, TimeOfDayAndWallClockAgreeAcrossADaylightSavingChange) {
    test::EnvScope env;
    env.set("TZ", "Europe/Berlin");
    // 2024-03-31 01:59:59.500 CET, then one second later 03:00:00.500 CEST.
    const Date before = Date(std::chrono::seconds(1711846799)) + std::chrono::milliseconds(500);
    // One second apart, the clock jumps from 01:59:59 to 03:00:00. A time of day computed as
    // seconds since midnight would show 02:00:00 for the second instant and disagree with
    // wallClock.
    for (const Date d : {before, before + std::chrono::seconds(1)}) {
        const std::string wall = Log::wallClock(d);
        const std::string tc = timecodeDate(d, 25);
        // Position 11 skips the date and the space, and 8 characters take HH:MM:SS from both
        // texts, leaving out milliseconds and frames.
        EXPECT_EQ(wall.substr(11, 8), tc.substr(0, 8)) << wall << " vs " << tc;
    }
    EXPECT_EQ(Log::wallClock(before), "2024-03-31 01:59:59.500");
    EXPECT_EQ(timecodeDate(before + std::chrono::seconds(1), 25), "03:00:00:12");
}

TEST(Text, ClockTimeAndShortDuration) {
    struct Case { double s; const char* want; };
    // Milliseconds are cut, not rounded, so 59.9999 stays at 59.999. The last three cases limit
    // that: a product such as 3723.29 * 1000 may land just under the whole number and must not
    // lose a millisecond.
    for (const Case c : {Case{59.9999, "00:00:59.999"}, Case{-3, "00:00:00.000"}, Case{100 * 3600, "100:00:00.000"},
                         Case{3725.5, "01:02:05.500"}, Case{312.48, "00:05:12.480"}, Case{nan, "00:00:00.000"},
                         // Decimal milliseconds that binary cannot hold exactly still read back.
                         Case{3723.29, "01:02:03.290"}, Case{0.29, "00:00:00.290"}, Case{36000.001, "10:00:00.001"}})
        EXPECT_EQ(clockTime(c.s), c.want) << c.s;
    EXPECT_FALSE(clockTime(inf).empty());

    // Below a minute the seconds are rounded, and 59.6 gives "60s" rather than "1m 00s". From a
    // minute on they are cut, so 3599.9 gives 59m 59s, and from an hour on they are dropped.
    for (const Case c : {Case{59.4, "59s"}, Case{59.6, "60s"}, Case{0, "0s"}, Case{-4, "-4s"}, Case{125, "2m 05s"},
                         Case{60, "1m 00s"}, Case{3599.9, "59m 59s"}, Case{7500, "2h 05m"}, Case{3600, "1h 00m"},
                         Case{100 * 3600 + 61, "100h 01m"}, Case{nan, "0s"}})
        EXPECT_EQ(shortDuration(c.s), c.want) << c.s;
    EXPECT_FALSE(shortDuration(inf).empty());
}

TEST(Text, ChannelRanges) {
    struct Case { std::vector<std::int64_t> ch; const char* want; };
    // Zero-based channels in, one-based ranges out, with order and duplicates not mattering: 5, 3,
    // 4, 4 gives "4-6". The largest 64-bit channel plus one does not fit a signed number, yet must
    // print correctly.
    const Case cases[] = {
        {{0, 1, 2, 3, 6}, "1-4,7"}, {{5, 3, 4, 4}, "4-6"}, {{}, ""}, {{7}, "8"}, {{0, 2, 4}, "1,3,5"},
        {{1, 0}, "1-2"}, {{-1, 0}, "0-1"},
        {{std::numeric_limits<std::int64_t>::max()}, "9223372036854775808"},
    };
    for (const Case& c : cases) EXPECT_EQ(channelRanges(c.ch), c.want);
}

TEST(Text, GraphemesAndUtf8) {
    EXPECT_EQ(graphemeCount("abc"), 3);
    // A carriage return followed by a line feed is one user-perceived character, so this text has
    // three.
    EXPECT_EQ(graphemeCount("a\r\nb"), 3);
    EXPECT_EQ(graphemeCount("e\u0301\u00E9"), 2);
    EXPECT_EQ(graphemePrefix("a\u0301bc", 2), "a\u0301b");
    EXPECT_EQ(graphemePrefix("ab", 5), "ab");
    EXPECT_EQ(graphemePrefix("ab", 0), "");

    struct Case { std::string s; bool ok; };
    // The rejected texts are, in order: a cut-off sequence, an overlong form, a surrogate, a code
    // point past U+10FFFF, a byte that UTF-8 never uses, another cut-off sequence and a lone
    // continuation byte. A zero byte inside the text is valid.
    const Case cases[] = {
        {"plain", true}, {"\u00C4\u221E\U0001F600", true}, {std::string("a\0b", 3), true},
        {"\xC3", false}, {"\xC0\xAF", false}, {"\xED\xA0\x80", false}, {"\xF4\x90\x80\x80", false},
        {"\xFF", false}, {"\xE2\x82", false}, {"\x80", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isValidUtf8(c.s), c.ok) << c.s;
}

TEST(Text, NumberTextsIgnoreTheProcessLocale) {
    // Copied into a string because the next setlocale call may overwrite the buffer behind the
    // returned pointer.
    const std::string old = std::setlocale(LC_ALL, nullptr);
    ASSERT_NE(std::setlocale(LC_ALL, "de_DE.UTF-8"), nullptr)
        << "no de_DE.UTF-8 locale to test against: tools/setup.sh generates one (package locales, locale-gen)";
    // The locale really has a decimal comma.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    const std::string localeText = probe;
    // The results are gathered under the German locale and compared after line-by-line collection,
    // once the old one is back, so a failed check cannot leave the comma locale set for later
    // tests.
    const std::string db = fmtDB(-6.5);
    const std::string sig = fmtSigned(1.25, 1);
    const std::string c = formatC("%.3f", 1.23456);
    Entry e{1, Fault::level, 0, 0, Date{}, -0.0004, "t"};
    const std::string row = Log::csvRow(e, Date{}, "tc");
    const std::string dur = shortDuration(12.4);
    std::setlocale(LC_ALL, old.c_str());

    EXPECT_EQ(localeText, "1,5");
    EXPECT_EQ(db, "-6.5");
    EXPECT_EQ(sig, "+1.3");
    EXPECT_EQ(c, "1.235");
    // The CSV value keeps its minus when -0.0004 rounds to zero, unlike fmtSigned, which would
    // print a plus.
    EXPECT_NE(row.find(";-0.000;"), std::string::npos) << row;
    EXPECT_EQ(dur, "12s");
}

} // namespace
} // namespace qv
