/*
 * Turns numbers, instants and channel lists into text, and counts or cuts text by user-perceived
 * characters. timecode and clockTime turn NaN and negative input into zero, split it into whole
 * seconds and a fraction, and clamp the last field so that it cannot carry into the seconds.
 * Counting and cutting handle ASCII with a plain loop and other text through an ICU iterator kept
 * per thread; when ICU cannot be used, they fall back to bytes.
 */
#include "findings/text.h"

#include "findings/c_format.h"
#include "saturate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <ctime>
#include <limits>
#include <memory>

#include <unicode/brkiter.h>
#include <unicode/utext.h>

namespace qv {

namespace {

// round(fps) − 1, at least 0: the largest frame digit. NaN or a rate below
// 0.5 gives 0 instead of an empty range.
std::int64_t topFrame(double fps) noexcept {
    const std::int64_t r = saturateInt64(std::round(fps));
    return r >= 1 ? r - 1 : 0;
}

// The clamp matters when the rate is not whole: at 23.4 fps a fraction of 0.99 s is 23.17 frames,
// but the largest digit is 22.
std::int64_t frameDigit(double frames, double fps) noexcept {
    return std::clamp<std::int64_t>(saturateInt64(frames), 0, topFrame(fps));
}

std::string fourFields(std::int64_t a, std::int64_t b, std::int64_t c, std::int64_t d) {
    return formatC("%02lld:%02lld:%02lld:%02lld", static_cast<long long>(a), static_cast<long long>(b),
                   static_cast<long long>(c), static_cast<long long>(d));
}

bool isAscii(std::string_view s) noexcept {
    // The cast is needed where char is signed: bytes from 0x80 up would be negative there and pass
    // the test.
    return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// One character break iterator per thread; making one is costly.
icu::BreakIterator* characterIterator() {
    // The initialiser runs once per thread, so a failed creation leaves a null pointer for the
    // rest of that thread and is not tried again.
    thread_local std::unique_ptr<icu::BreakIterator> it = [] {
        UErrorCode status = U_ZERO_ERROR;
        std::unique_ptr<icu::BreakIterator> made(
            icu::BreakIterator::createCharacterInstance(icu::Locale::getRoot(), status));
        if (U_FAILURE(status)) made.reset();
        return made;
    }();
    return it.get();
}

// Calls f(byte offset) for every grapheme boundary after the start until f
// returns false. Returns false when ICU could not be used.
template <class F>
bool eachBoundary(std::string_view s, F&& f) {
    icu::BreakIterator* it = characterIterator();
    if (!it) return false;
    UErrorCode status = U_ZERO_ERROR;
    UText* ut = utext_openUTF8(nullptr, s.empty() ? "" : s.data(), static_cast<std::int64_t>(s.size()), &status);
    if (U_FAILURE(status)) return false;
    it->setText(ut, status);
    if (U_FAILURE(status)) {
        utext_close(ut);
        return false;
    }
    // first() stands at offset 0, so next() starts with the end of the first character and
    // finishes with the end of the text: k characters give k calls.
    it->first();
    for (std::int32_t b = it->next(); b != icu::BreakIterator::DONE; b = it->next()) {
        // Leaves by break, not return, so that the cleanup below still runs.
        if (!f(static_cast<std::int64_t>(b))) break;
    }
    // Leave the iterator on an empty text so it keeps no pointer into s.
    UText* empty = utext_openUTF8(nullptr, "", 0, &status);
    if (empty) {
        UErrorCode ignored = U_ZERO_ERROR;
        it->setText(empty, ignored);
        utext_close(empty);
    }
    utext_close(ut);
    return true;
}

} // namespace

// At the threshold 20·log10(1e-12) is -240, so the floor continues the curve without a step.
double dB(double x) noexcept { return x > 1e-12 ? 20.0 * std::log10(x) : -240.0; }

double lin(double x) noexcept { return std::pow(10.0, x / 20.0); }

std::string fmtSigned(double value, int decimals) {
    // printf treats a negative precision as missing and would print six decimals.
    const int d = std::clamp(decimals, 0, 30);
    const double p = std::pow(10.0, d);
    // 0.25 with one decimal becomes 2.5, then 3, then 0.3; printf alone would give 0.2.
    const double r = std::round(value * p) / p;
    // Rounding -0.04 to one decimal gives -0.0, which equals 0 and would print as "-0.0" without
    // this case.
    if (r == 0) return formatC("+%.*f", d, 0.0);
    return formatC("%+.*f", d, r);
}

std::string fmtDB(double x, int decimals) {
    if (x <= -140) return "  -\u221E";
    return formatC("%.*f", std::clamp(decimals, 0, 30), x);
}

std::string leftPadded(std::string_view s, std::int64_t width) {
    // Counted in characters, not bytes: "-∞" has four bytes but two characters, so width 5 adds
    // three spaces.
    const std::int64_t n = graphemeCount(s);
    std::string out;
    if (width > n) out.assign(static_cast<std::size_t>(width - n), ' ');
    out.append(s);
    return out;
}

std::string timecode(double seconds, double fps) {
    const double s = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
    const double whole = std::floor(s);
    // 3723.5 s at 24 fps: whole is 3723 and the fraction gives 12 frames, so the text is
    // 01:02:03:12.
    const std::int64_t frames = frameDigit((s - whole) * fps, fps);
    const std::int64_t n = saturateInt64(whole);
    return fourFields(n / 3600, (n / 60) % 60, n % 60, frames);
}

std::string timecodeFrames(std::int64_t frames, double fps) {
    // At least 1, because the rate divides below. 29.97 counts as 30 frames a second, with no
    // frame numbers skipped.
    const std::int64_t rate = std::max<std::int64_t>(1, saturateInt64(std::round(fps)));
    const std::int64_t f = std::max<std::int64_t>(0, frames);
    const std::int64_t n = f / rate;
    return fourFields((n / 3600) % 24, (n / 60) % 60, n % 60, f % rate);
}

std::string timecodeDate(Date date, double fps) {
    const LocalTime t = localTime(date);
    const std::int64_t frames = frameDigit(fps * static_cast<double>(t.nanosecond) / 1e9, fps);
    return fourFields(t.hour, t.minute, t.second, frames);
}

std::string clockTime(double seconds) {
    const double s = (std::isnan(seconds) || seconds < 0) ? 0.0 : seconds;
    const double whole = std::floor(s);
    // A nanosecond of slack: x.290 s stored as x.28999… still reads .290.
    // Never reaches the next second.
    const double msPart = (s - whole) * 1000.0 + 1e-6;
    // The slack can lift the value to 1000, as for a fraction of 0.9999999995; the upper limit
    // turns that into 999.
    const std::int64_t ms = std::clamp<std::int64_t>(saturateInt64(msPart), 0, 999);
    const std::int64_t n = saturateInt64(whole);
    return formatC("%02lld:%02lld:%02lld.%03lld", static_cast<long long>(n / 3600),
                   static_cast<long long>((n / 60) % 60), static_cast<long long>(n % 60),
                   static_cast<long long>(ms));
}

std::string shortDuration(double seconds) {
    const double x = std::isnan(seconds) ? 0.0 : seconds;
    if (x < 60) return formatC("%.0fs", x);
    const std::int64_t n = saturateInt64(x);
    if (x < 3600) return formatC("%lldm %02llds", static_cast<long long>(n / 60), static_cast<long long>(n % 60));
    // 7559 s reads 2h 05m; the remaining 59 seconds are left out.
    return formatC("%lldh %02lldm", static_cast<long long>(n / 3600), static_cast<long long>((n / 60) % 60));
}

std::string channelRanges(std::vector<std::int64_t> channels) {
    // channels is a copy, so sorting does not disturb the caller. {6, 0, 1, 1, 2, 3} becomes 0 to
    // 3 and 6, printed as "1-4,7". memberList can read this form back, but it accepts no spaces.
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
    std::string out;
    std::size_t i = 0;
    while (i < channels.size()) {
        std::size_t j = i;
        // Sorted and distinct, so channels[j] < max and + 1 cannot overflow.
        while (j + 1 < channels.size() && channels[j + 1] == channels[j] + 1) ++j;
        if (!out.empty()) out += ',';
        out += decimalPlusOne(channels[i]);
        if (j > i) {
            out += '-';
            out += decimalPlusOne(channels[j]);
        }
        i = j + 1;
    }
    return out;
}

LocalTime localTime(Date date) noexcept {
    using namespace std::chrono;
    // floor, not a cast toward zero, keeps nanosecond at 0 or above before 1970: -0.25 s gives
    // second -1 and 750000000 ns.
    const auto secs = floor<seconds>(date);
    const std::int64_t ns = duration_cast<nanoseconds>(date - secs).count();
    const std::time_t tt = static_cast<std::time_t>(secs.time_since_epoch().count());
    std::tm tm{};
    if (!localtime_r(&tt, &tm)) return {};
    LocalTime t;
    t.year = tm.tm_year + 1900;
    t.month = tm.tm_mon + 1;
    t.day = tm.tm_mday;
    t.hour = tm.tm_hour;
    t.minute = tm.tm_min;
    t.second = tm.tm_sec;
    t.nanosecond = ns;
    return t;
}

std::string decimal(std::int64_t v) {
    // The longest value, with its sign, has 20 characters. to_chars writes no terminator, so r.ptr
    // marks the end.
    char buf[24];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

std::string decimalPlusOne(std::int64_t v) {
    if (v == std::numeric_limits<std::int64_t>::max()) return "9223372036854775808";
    return decimal(v + 1);
}

std::int64_t graphemeCount(std::string_view s) {
    if (isAscii(s)) {
        // In ASCII only CR LF joins two characters into one.
        std::int64_t n = static_cast<std::int64_t>(s.size());
        for (std::size_t i = 0; i + 1 < s.size(); ++i)
            if (s[i] == '\r' && s[i + 1] == '\n') --n;
        return n;
    }
    std::int64_t n = 0;
    if (!eachBoundary(s, [&](std::int64_t) { ++n; return true; }))
        return static_cast<std::int64_t>(s.size());
    return n;
}

std::string_view graphemePrefix(std::string_view s, std::int64_t n) {
    // The result is a view into s, valid no longer than the text behind it.
    if (n <= 0) return s.substr(0, 0);
    if (isAscii(s)) {
        std::size_t i = 0;
        std::int64_t k = 0;
        while (i < s.size() && k < n) {
            i += (s[i] == '\r' && i + 1 < s.size() && s[i + 1] == '\n') ? 2 : 1;
            ++k;
        }
        return s.substr(0, i);
    }
    std::int64_t k = 0;
    std::int64_t end = static_cast<std::int64_t>(s.size());
    const bool ok = eachBoundary(s, [&](std::int64_t b) {
        if (++k == n) {
            end = b;
            return false;
        }
        return true;
    });
    // Without ICU a byte counts as a character, as in graphemeCount.
    if (!ok) return s.substr(0, std::min<std::size_t>(s.size(), static_cast<std::size_t>(n)));
    return s.substr(0, static_cast<std::size_t>(std::clamp<std::int64_t>(end, 0, static_cast<std::int64_t>(s.size()))));
}

bool isValidUtf8(std::string_view s) noexcept {
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const std::size_t n = s.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = p[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t len;
        // Range for the second byte. Some lead bytes narrow it: after 0xE0 and 0xF0 the lower
        // values would be overlong forms, after 0xED the upper ones surrogates, after 0xF4 the
        // upper ones lie beyond U+10FFFF.
        unsigned lo = 0x80, hi = 0xBF;
        if (c >= 0xC2 && c <= 0xDF) {
            len = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            len = 3;
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            len = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return false;
        }
        // Must precede the reads of p[i + 1] and beyond; i < n holds, so the subtraction cannot
        // wrap.
        if (n - i < len) return false;
        if (p[i + 1] < lo || p[i + 1] > hi) return false;
        for (std::size_t k = 2; k < len; ++k)
            if (p[i + k] < 0x80 || p[i + k] > 0xBF) return false;
        i += len;
    }
    return true;
}

} // namespace qv
