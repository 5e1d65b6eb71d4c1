/*
 * Finds fixed phrases with numbers in log texts by plain left-to-right scans. findShift and
 * bufferEndFits answer questions about one text, while cutDetail splits a text at known markers
 * and hands the pieces to a callback. Positions are byte offsets, and the pieces are views into
 * the caller's text.
 */
#include "findings/text_match.h"

#include <array>
#include <charconv>
#include <cstdint>

namespace qv::match {

namespace {

constexpr std::size_t npos = std::string_view::npos;

bool isDigit(char c) noexcept { return c >= '0' && c <= '9'; }

// End of the digit run starting at i (i itself when there is none).
std::size_t digitsEnd(std::string_view s, std::size_t i) noexcept {
    while (i < s.size() && isDigit(s[i])) ++i;
    return i;
}

bool literalAt(std::string_view s, std::size_t i, std::string_view lit) noexcept {
    // substr throws when i is past the end, which would end the program in a noexcept function, so
    // the bound is tested first.
    return i <= s.size() && s.substr(i, lit.size()) == lit;
}

std::optional<std::uint64_t> number(std::string_view digits) noexcept {
    std::int64_t v = 0;
    const auto r = std::from_chars(digits.data(), digits.data() + digits.size(), v);
    if (r.ec != std::errc() || r.ptr != digits.data() + digits.size() || v < 0) return std::nullopt;
    return static_cast<std::uint64_t>(v);
}

// First ", <digits> samples into a" at or after `from`.
std::size_t findSamplesInto(std::string_view s, std::size_t from) {
    for (std::size_t at = s.find(", ", from); at != npos; at = s.find(", ", at + 1)) {
        const std::size_t d = at + 2;
        const std::size_t e = digitsEnd(s, d);
        if (e > d && literalAt(s, e, " samples into a")) return at;
    }
    return npos;
}

} // namespace

std::optional<std::pair<std::size_t, std::size_t>> findShift(std::string_view t) {
    constexpr std::string_view head = "shifted ";
    for (std::size_t at = t.find(head); at != npos; at = t.find(head, at + 1)) {
        const std::size_t sign = at + head.size();
        if (sign >= t.size() || (t[sign] != '+' && t[sign] != '-')) continue;
        const std::size_t e = digitsEnd(t, sign + 1);
        if (e == sign + 1 || !literalAt(t, e, " samples")) continue;
        // In "shifted -64 samples" at offset 0 the digits end at 11 and " samples" adds 8, so the
        // length is 19.
        return std::make_pair(at, e + 8 - at);
    }
    return std::nullopt;
}

// True when the first number plus the third is within 4 of the second: "412 samples into a
// 512-frame input buffer, and back 98 samples later" gives 510 against 512. The first full match
// decides.
bool bufferEndFits(std::string_view t) {
    constexpr std::string_view into = " samples into a ";
    constexpr std::string_view frame = "-frame input buffer, and back ";
    constexpr std::string_view later = " samples later";
    for (std::size_t i = 0; i < t.size();) {
        if (!isDigit(t[i])) {
            ++i;
            continue;
        }
        // The leftmost match starts at the first digit of a run.
        const std::size_t aEnd = digitsEnd(t, i);
        const std::size_t b0 = aEnd + into.size();
        // When the literal is missing, bEnd equals b0, which makes the later conditions fail
        // without reading further.
        const std::size_t bEnd = literalAt(t, aEnd, into) ? digitsEnd(t, b0) : b0;
        const std::size_t c0 = bEnd + frame.size();
        const std::size_t cEnd = (bEnd > b0 && literalAt(t, bEnd, frame)) ? digitsEnd(t, c0) : c0;
        if (cEnd > c0 && literalAt(t, cEnd, later)) {
            const auto a = number(t.substr(i, aEnd - i));
            const auto b = number(t.substr(b0, bEnd - b0));
            const auto c = number(t.substr(c0, cEnd - c0));
            // A run too long for 64 bits: not three numbers.
            if (!a || !b || !c) return false;
            // Each is below 2^63, so a + c is exact in 64 unsigned bits.
            const std::uint64_t sum = *a + *c;
            const std::uint64_t diff = sum >= *b ? sum - *b : *b - sum;
            return diff <= 4;
        }
        i = aEnd;
    }
    return false;
}

// Cuts at the nearest marker and drops its first two characters, the separator. "shifted +64
// samples, 412 samples into a 512-frame input buffer, and back 98 samples later" gives three
// pieces, the later two starting at "412" and "and back". A piece may be empty; parts skips those.
void cutDetail(std::string_view piece, const std::function<void(std::string_view)>& line) {
    constexpr std::array<std::string_view, 4> literals{", and back ", ", at the first sample", ", back at the end",
                                                       ": corrupted samples"};
    auto find = [&](std::size_t which, std::size_t from) -> std::size_t {
        if (which == literals.size()) return findSamplesInto(piece, from);
        return piece.find(literals[which], from);
    };
    // Holds the next position of each marker, with the numbered pattern in the last slot. npos
    // stays, as a marker missing from here on cannot appear later.
    std::array<std::size_t, literals.size() + 1> next{};
    for (std::size_t k = 0; k < next.size(); ++k) next[k] = find(k, 0);
    std::size_t pos = 0;
    for (;;) {
        std::size_t cut = npos;
        for (const std::size_t n : next) cut = std::min(cut, n);
        if (cut == npos) {
            line(piece.substr(pos));
            return;
        }
        line(piece.substr(pos, cut - pos));
        pos = cut + 2;
        // Matches at or after the new start stay valid in the remainder.
        for (std::size_t k = 0; k < next.size(); ++k)
            if (next[k] != npos && next[k] < pos) next[k] = find(k, pos);
    }
}

} // namespace qv::match
