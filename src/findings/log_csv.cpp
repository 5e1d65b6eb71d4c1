/*
 * Turns rows into semicolon-separated lines and converts wall-clock dates to text and back. A line
 * follows the column order of csvHeader, and the whole log is that header plus one line per row
 * held. Parsing checks the fixed layout first, then reads the digits, then turns the local fields
 * into seconds since the epoch with a UTC offset remembered per thread.
 */
#include "findings/c_format.h"
#include "findings/log.h"

#include <cerrno>
#include <ctime>

namespace qv {

namespace {

bool digits(std::string_view s, std::size_t at, std::size_t n, int& out) noexcept {
    // Callers get false for a short text or a non-digit, and out is then left unset.
    if (at + n > s.size()) return false;
    int v = 0;
    for (std::size_t i = at; i < at + n; ++i) {
        if (s[i] < '0' || s[i] > '9') return false;
        v = v * 10 + (s[i] - '0');
    }
    out = v;
    return true;
}

// Days from 1970-01-01 to a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, int m, int d) noexcept {
    // Years are counted from March, which puts the leap day last, so January and February belong
    // to the year before. For 2000-03-01, era is 5 and yoe, doy and doe are 0: 5 * 146097 - 719468
    // = 11017 days.
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const std::int64_t yoe = y - era * 400;
    const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + doe - 719468;
}

// The local fields as seconds since the epoch. The offset from UTC of the
// last conversion is tried first and checked with localtime_r, since mktime
// is slow and a log's rows mostly share one offset.
std::optional<std::int64_t> localSeconds(const std::tm& fields) {
    thread_local std::optional<std::int64_t> lastOffset;
    const std::int64_t asUtc = daysFromCivil(fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday) * 86400 +
                               fields.tm_hour * 3600 + fields.tm_min * 60 + fields.tm_sec;
    // The guess holds only if converting back gives the same fields. After a daylight saving
    // change the hour differs, and mktime below finds the new offset.
    if (lastOffset) {
        const std::time_t t = static_cast<std::time_t>(asUtc - *lastOffset);
        std::tm back{};
        if (localtime_r(&t, &back) && back.tm_year == fields.tm_year && back.tm_mon == fields.tm_mon &&
            back.tm_mday == fields.tm_mday && back.tm_hour == fields.tm_hour && back.tm_min == fields.tm_min &&
            back.tm_sec == fields.tm_sec)
            return static_cast<std::int64_t>(t);
    }
    std::tm tm = fields;
    // -1 lets mktime work out whether daylight saving applies.
    tm.tm_isdst = -1;
    errno = 0;
    const std::time_t t = std::mktime(&tm);
    // -1 is also a valid result, one second before the epoch, so errno has to tell the two apart.
    if (t == static_cast<std::time_t>(-1) && errno != 0) return std::nullopt;
    // A zone one hour ahead of UTC stores 3600.
    lastOffset = asUtc - static_cast<std::int64_t>(t);
    return static_cast<std::int64_t>(t);
}

} // namespace

std::string Log::wallClock(Date date) {
    const LocalTime t = localTime(date);
    // Milliseconds are cut, not rounded, so 999999999 ns prints as .999 and never carries into the
    // seconds.
    return formatC("%04d-%02d-%02d %02d:%02d:%02d.%03lld", t.year, t.month, t.day, t.hour, t.minute, t.second,
                   static_cast<long long>(t.nanosecond / 1000000));
}

std::optional<Date> Log::parseWallClock(std::string_view s) {
    // Exactly yyyy-MM-dd HH:mm:ss.SSS.
    if (s.size() != 23 || s[4] != '-' || s[7] != '-' || s[10] != ' ' || s[13] != ':' || s[16] != ':' || s[19] != '.')
        return std::nullopt;
    int year, month, day, hour, minute, second, ms;
    if (!digits(s, 0, 4, year) || !digits(s, 5, 2, month) || !digits(s, 8, 2, day) || !digits(s, 11, 2, hour) ||
        !digits(s, 14, 2, minute) || !digits(s, 17, 2, second) || !digits(s, 20, 3, ms))
        return std::nullopt;
    // Second 60 is let through for a leap second.
    if (month < 1 || month > 12 || day < 1 || day > 31 || hour > 23 || minute > 59 || second > 60)
        return std::nullopt;
    std::tm tm{};
    tm.tm_year = year - 1900;
    tm.tm_mon = month - 1;
    tm.tm_mday = day;
    tm.tm_hour = hour;
    tm.tm_min = minute;
    tm.tm_sec = second;
    const auto t = localSeconds(tm);
    if (!t) return std::nullopt;
    // Only instants a nanosecond clock can hold (about 1678 to 2261).
    constexpr std::int64_t limit = 9'000'000'000;
    const std::int64_t secs = *t;
    if (secs < -limit || secs > limit) return std::nullopt;
    return Date(std::chrono::seconds(secs)) + std::chrono::milliseconds(ms);
}

std::string Log::csvRow(const Entry& e, Date start, std::string_view tc) {
    std::string row;
    row.reserve(96 + e.text.size());
    row += decimal(e.serial);
    row += ';';
    row += tc;
    row += ';';
    row += clockTime(e.elapsed(start));
    row += ';';
    row += wallClock(e.wallClock);
    row += ';';
    row += decimal(e.sample);
    row += ';';
    if (e.cleared) row += "cleared: ";
    row += name(e.kind);
    row += ';';
    // Numbers are written 1-based. A negative channel shows its members text, or an empty column
    // when it has none.
    if (e.channel >= 0) {
        row += decimalPlusOne(e.channel);
    } else if (e.members) {
        row += *e.members;
    }
    row += ';';
    // The "C" locale keeps a decimal point here even where the process locale uses a comma.
    row += formatC("%.3f", e.value);
    row += ';';
    // ";" becomes "," and a line feed a space, so the line stays one row.
    for (const char c : e.text) row += c == ';' ? ',' : c == '\n' ? ' ' : c;
    if (!e.counted) row += " [not counted]";
    row += '\n';
    return row;
}

std::string Log::csv(Date start, const Timecode& tc) const {
    std::string out(csvHeader);
    // Calling an empty std::function would throw, so without tc the timecode column stays empty.
    for (const Entry& e : entries_) out += csvRow(e, start, tc ? tc(e) : std::string());
    return out;
}

} // namespace qv
