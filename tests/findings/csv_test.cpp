/*
 * Pins the text form of log rows: Log::csvRow for single entries, Log::csv for a whole log, and
 * Log::wallClock with parseWallClock for the date column in both directions. Dates are built as
 * local time, so the expected texts hold in whatever time zone the tests run.
 */
#include "findings/log.h"
#include "tests/findings/test_support.h"

#include <gtest/gtest.h>

namespace qv {
namespace {

using std::chrono::milliseconds;

TEST(Csv, Rows) {
    const Date start = test::localDate(2024, 1, 31, 15, 45, 0);
    struct Case {
        Entry e;
        const char* want;
    };
    // In the first row 3725500 ms are 1 h 2 min 5.5 s, channel 0 is written as 1, and 1.23456 is
    // rounded to 1.235. The second lies 10 ms before the start: elapsed stops at zero while the
    // wall clock shows the real time. A row for no single channel has its member list in that
    // column, or nothing.
    const Case cases[] = {
        {{7, Fault::glitch, 0, 48000, start + milliseconds(3725500), 1.23456, "a;b\nc"},
         "7;TC;01:02:05.500;2024-01-31 16:47:05.500;48000;Glitch;1;1.235;a,b c\n"},
        {{8, Fault::dead, 3, -5, start - milliseconds(10), 2.5, "quiet again", true},
         "8;TC;00:00:00.000;2024-01-31 15:44:59.990;-5;cleared: Dead channel;4;2.500;quiet again\n"},
        {{9, Fault::gap, -1, 0, start + std::chrono::hours(100), -0.0004, "m", false, {}, "1-4,7"},
         "9;TC;100:00:00.000;2024-02-04 19:45:00.000;0;Signal gap;1-4,7;-0.000;m\n"},
        {{10, Fault::overload, -1, 1, start, 0, "over; it", false, {}, {}, false},
         "10;TC;00:00:00.000;2024-01-31 15:45:00.000;1;Overload;;0.000;over, it [not counted]\n"},
        // A carriage return is written as it is.
        {{11, Fault::clip, 1, 1, start, 0, "x\ry"}, "11;TC;00:00:00.000;2024-01-31 15:45:00.000;1;Clip;2;0.000;x\ry\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(Log::csvRow(c.e, start, "TC"), c.want);
}

TEST(Csv, WholeLog) {
    Log log;
    const Date start = test::localDate(2024, 1, 31, 15, 45, 0);
    EXPECT_EQ(log.csv(start, [](const Entry&) { return std::string("x"); }),
              "no;timecode;elapsed;wall clock;sample;type;channel;value;description\n");
    log.add(Fault::dc, 0, 10, 48000, start, "d");
    log.add(Fault::dc, 1, 20, 48000, start, "e");
    // The timecode comes from the caller's function, which is given the entry of the row being
    // written.
    EXPECT_EQ(log.csv(start, [](const Entry& e) { return "tc" + std::to_string(e.serial); }),
              std::string(Log::csvHeader) + "1;tc1;00:00:00.000;2024-01-31 15:45:00.000;10;DC offset;1;0.000;d\n" +
                  "2;tc2;00:00:00.000;2024-01-31 15:45:00.000;20;DC offset;2;0.000;e\n");
}

TEST(Csv, WallClockParsesBack) {
    const Date d = test::localDate(2023, 7, 14, 9, 5, 3, 42);
    EXPECT_EQ(Log::wallClock(d), "2023-07-14 09:05:03.042");
    EXPECT_EQ(Log::parseWallClock("2023-07-14 09:05:03.042"), d);
    // Sub-millisecond parts are cut, never rounded.
    EXPECT_EQ(Log::wallClock(d + std::chrono::microseconds(999)), "2023-07-14 09:05:03.042");
    // The last two are well formed but still refused: a 64-bit clock counting nanoseconds reaches
    // only from 1677 to 2262.
    for (const char* bad : {"", "2023-07-14 09:05:03", "2023-13-14 09:05:03.042", "x023-07-14 09:05:03.042",
                            "2023-07-14T09:05:03.042", "9999-12-31 23:59:59.999", "0001-01-01 00:00:00.000"})
        EXPECT_FALSE(Log::parseWallClock(bad)) << bad;
}

} // namespace
} // namespace qv
