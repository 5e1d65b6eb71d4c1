/*
 * Rebuilds the plain-text report from the text of a CSV log. reportFromCSV walks the lines once:
 * lines starting with "# " can become report header lines, and rows with nine fields and a known
 * fault name become entries of a temporary Log, which then writes the report. Time, sample and
 * value fields that do not parse fall back to a default instead of rejecting the row. Each kept
 * row adds one serial, one entry and one timecode together, because the timecodes are looked up by
 * serial.
 */
#include "findings/log.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace qv {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool beginsWith(std::string_view s, std::string_view part) noexcept { return s.substr(0, part.size()) == part; }

bool endsWith(std::string_view s, std::string_view part) noexcept {
    return s.size() >= part.size() && s.substr(s.size() - part.size()) == part;
}

// An optional sign and decimal digits, nothing else.
bool isInteger(std::string_view s) noexcept {
    if (!s.empty() && (s.front() == '+' || s.front() == '-')) s.remove_prefix(1);
    if (s.empty()) return false;
    for (const char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A decimal integer that fits 64 bits.
std::optional<std::int64_t> parseInteger(std::string_view s) noexcept {
    if (!isInteger(s)) return std::nullopt;
    // from_chars reads a minus sign but no plus sign.
    if (s.front() == '+') s.remove_prefix(1);
    std::int64_t v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// A decimal floating-point number (an optional "+" allowed).
std::optional<double> parseNumber(std::string_view s) noexcept {
    if (!s.empty() && s.front() == '+') {
        s.remove_prefix(1);
        // from_chars would accept the minus, so without this test "+-5" would read as -5.
        if (!s.empty() && (s.front() == '-' || s.front() == '+')) return std::nullopt;
    }
    if (s.empty()) return std::nullopt;
    double v = 0;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), v);
    if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return std::nullopt;
    return v;
}

// Calls f for every non-empty piece of s between separators.
template <class F>
void eachPiece(std::string_view s, char sep, F&& f) {
    std::size_t from = 0;
    // The last piece ends at s.size(), which sets from to size + 1 and ends the loop. An empty s
    // gives no call.
    while (from <= s.size()) {
        std::size_t at = s.find(sep, from);
        if (at == npos) at = s.size();
        if (at > from) f(s.substr(from, at - from));
        from = at + 1;
    }
}

// h:m:s as seconds: three finite pieces >= 0 with a total of at most 1e9 s;
// anything else says nothing about the duration.
std::optional<double> elapsedSeconds(std::string_view field) {
    std::array<double, 3> v{};
    std::size_t n = 0;
    bool tooMany = false;
    eachPiece(field, ':', [&](std::string_view piece) {
        if (const auto x = parseNumber(piece)) {
            if (n < 3) v[n] = *x;
            else tooMany = true;
            ++n;
        }
    });
    if (n != 3 || tooMany) return std::nullopt;
    // from_chars also reads "inf" and "nan", so finiteness needs its own test.
    for (const double x : v)
        if (!std::isfinite(x) || x < 0) return std::nullopt;
    // 01:02:03.5 gives 3600 + 120 + 3.5 = 3723.5.
    const double t = v[0] * 3600 + v[1] * 60 + v[2];
    // Finite pieces can still multiply to infinity, which this rejects too.
    if (!(t <= 1e9)) return std::nullopt;
    return t;
}

// Members of a channel field that is neither empty nor one integer.
std::vector<std::int64_t> memberList(std::string_view field) {
    // The field counts channels from 1 and the result from 0: "1-4,7" gives 0, 1, 2, 3, 6. A range
    // that runs backwards, such as 4-1, adds nothing.
    std::vector<std::int64_t> members;
    if (field == "all") {
        for (std::int64_t c = 0; c < MAXCH; ++c) members.push_back(c);
        return members;
    }
    eachPiece(field, ',', [&](std::string_view piece) {
        std::array<std::int64_t, 2> ends{};
        std::size_t n = 0;
        eachPiece(piece, '-', [&](std::string_view part) {
            if (const auto x = parseInteger(part)) {
                if (n < 2) ends[n] = *x;
                ++n;
            }
        });
        // The parts hold no "-", so each number is at least 0 and n − 1 fits.
        if (n == 1) {
            members.push_back(ends[0] - 1);
        } else if (n == 2 && ends[1] >= ends[0]) {
            std::int64_t lo = ends[0] - 1;
            std::int64_t hi = ends[1] - 1;
            // A range longer than the channels that exist is limited to them.
            if (static_cast<std::uint64_t>(hi - lo) >= static_cast<std::uint64_t>(MAXCH)) {
                lo = std::max<std::int64_t>(lo, 0);
                hi = std::min<std::int64_t>(hi, MAXCH - 1);
            }
            // hi is below the largest 64-bit value, since 1 was subtracted, so ++m cannot
            // overflow.
            for (std::int64_t m = lo; m <= hi; ++m) members.push_back(m);
        }
    });
    return members;
}

} // namespace

std::string Log::reportFromCSV(std::string_view csv) {
    Log log;
    log.maxRows_ = std::numeric_limits<std::int64_t>::max();
    std::vector<std::string> timecodes; // by serial − 1
    double duration = 0;
    std::vector<std::string> headerLines;
    std::vector<std::string> laterLines;
    bool rowsSeen = false;
    // One instant for the whole run, used for each row whose wall-clock field does not parse.
    const Date now = std::chrono::system_clock::now();

    eachPiece(csv, '\n', [&](std::string_view line) {
        if (beginsWith(line, "# ")) {
            const std::string_view s = line.substr(2);
            if (s.find(" : ") != npos || beginsWith(s, "Round trip"))
                (rowsSeen ? laterLines : headerLines).emplace_back(s);
            return;
        }
        if (beginsWith(line, "no;")) return;
        std::array<std::string_view, 9> f;
        std::size_t from = 0;
        // The first eight fields end at a semicolon and the ninth takes the rest of the line, so
        // the text may itself contain semicolons.
        for (std::size_t k = 0; k < 8; ++k) {
            const std::size_t at = line.find(';', from);
            if (at == npos) return; // fewer than nine fields
            f[k] = line.substr(from, at - from);
            from = at + 1;
        }
        f[8] = line.substr(from);

        std::string_view type = f[5];
        const bool cleared = beginsWith(type, "cleared: ");
        if (cleared) type.remove_prefix(9);
        std::optional<Fault> kind;
        for (const Fault k : allFaults) {
            if (name(k) == type) {
                kind = k;
                break;
            }
        }
        if (!kind) {
            // An unknown type drops the row but still marks the end of the leading header lines.
            rowsSeen = true;
            return;
        }

        std::string_view text = f[8];
        constexpr std::string_view notCounted = " [not counted]";
        const bool counted = !endsWith(text, notCounted);
        if (!counted) text.remove_suffix(notCounted.size());

        // Channels count from 0 here, so "3" gives 2; -1 stands for no single channel.
        std::int64_t channel = -1;
        std::vector<std::int64_t> members;
        if (isInteger(f[6])) {
            // An integer beyond 64 bits names no channel: a device row.
            if (const auto n = parseInteger(f[6]); n && *n != std::numeric_limits<std::int64_t>::min())
                channel = *n - 1;
        } else if (!f[6].empty()) {
            members = memberList(f[6]);
        }

        const Date wall = parseWallClock(f[3]).value_or(now);
        const std::int64_t sample = parseInteger(f[4]).value_or(0);
        const double value = parseNumber(f[7]).value_or(0.0);

        log.serial_ += 1;
        // Cleared and uncounted rows skip countRow but are still stored and listed in the log.
        if (counted && !cleared) log.countRow(*kind, channel, &members);
        Entry e{log.serial_, *kind, channel, sample, wall, value, std::string(text), cleared, nullptr,
                std::nullopt, counted};
        // Set from two members on. channelRanges sorts and merges them, so "7,1-4" becomes
        // "1-4,7"; "all" stays a word, which parts tests for.
        if (members.size() >= 2) e.members = f[6] == "all" ? std::string("all") : channelRanges(members);
        log.entries_.push_back(std::move(e));
        timecodes.emplace_back(f[1]);

        // The largest elapsed time wins, so the rows need not be in time order.
        if (const auto t = elapsedSeconds(f[2]); t && *t > duration) duration = *t;
        rowsSeen = true;
    });

    std::vector<std::string> header;
    header.reserve(headerLines.size() + laterLines.size());
    // A Status line from before the rows is replaced by a fixed text; one found after them is
    // copied unchanged by the second loop.
    for (std::string& line : headerLines)
        header.push_back(beginsWith(line, "Status") ? std::string("Status          : (from the csv log)")
                                                    : std::move(line));
    for (std::string& line : laterLines) header.push_back(std::move(line));

    // The lambda refers to the local timecodes, which outlive this call. Serial 1 reads
    // timecodes[0], and a serial out of range gives an empty text.
    return log.report(duration, header, [&](const Entry& e) {
        const auto i = e.serial - 1;
        return i >= 0 && static_cast<std::size_t>(i) < timecodes.size() ? timecodes[static_cast<std::size_t>(i)]
                                                                         : std::string();
    });
}

} // namespace qv
