// Number and time texts of the log, the CSV file, the report and the views.
// Pure functions; none depends on the process locale.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qv {

// A wall-clock instant.
using Date = std::chrono::system_clock::time_point;

// 20·log10(x) for x > 1e-12, else the floor -240 (also for NaN).
double dB(double x) noexcept;
// 10^(x / 20).
double lin(double x) noexcept;

// Rounded half away from zero to `decimals`, always signed; zero is "+0.0".
std::string fmtSigned(double value, int decimals);
// "  -∞" at or below -140 dB, else "%.<decimals>f".
std::string fmtDB(double x, int decimals = 1);
// Spaces in front up to `width` user-perceived characters; never cut.
std::string leftPadded(std::string_view s, std::int64_t width);

// HH:MM:SS:FF of a duration (hours not wrapped).
std::string timecode(double seconds, double fps);
// HH:MM:SS:FF of a frame count (wraps at 24 hours).
std::string timecodeFrames(std::int64_t frames, double fps);
// HH:MM:SS:FF of the local time of day.
std::string timecodeDate(Date date, double fps);
// HH:MM:SS.mmm, hours not wrapped, milliseconds truncated.
std::string clockTime(double seconds);
// 45s, 3m 07s, 2h 05m.
std::string shortDuration(double seconds);
// 1-based runs of the distinct channels, such as 1-4,7.
std::string channelRanges(std::vector<std::int64_t> channels);

// The local calendar fields of an instant (localtime_r); every text of a
// time of day goes through this one conversion. All zero when the instant
// cannot be converted.
struct LocalTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
    std::int64_t nanosecond = 0;
};
LocalTime localTime(Date date) noexcept;

// Decimal text of an integer.
std::string decimal(std::int64_t v);
// Decimal text of v + 1 (exact also for the largest v).
std::string decimalPlusOne(std::int64_t v);

// User-perceived characters (grapheme clusters).
std::int64_t graphemeCount(std::string_view s);
// The first n user-perceived characters of s (all of s when shorter).
std::string_view graphemePrefix(std::string_view s, std::int64_t n);

// Well-formed UTF-8 (no overlong forms, no surrogates, nothing above U+10FFFF).
bool isValidUtf8(std::string_view s) noexcept;

} // namespace qv
