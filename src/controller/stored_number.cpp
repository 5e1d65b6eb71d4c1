/*
 * Turns text and stored doubles into numbers, giving an empty optional or the caller's fallback
 * instead of an error. Titles are split into words first; each piece then goes through one of two
 * std::from_chars parsers that must consume it entirely.
 */
#include "controller/stored_number.h"

#include <QStringList>
#include <charconv>
#include <cmath>
#include <string>

namespace qv {

std::int64_t storedInteger(double value, std::int64_t fallback) noexcept {
    // 2^63 is the first double beyond the range.
    if (!std::isfinite(value) || value >= 9223372036854775808.0 || value < -9223372036854775808.0) return fallback;
    // Drops the fraction toward zero, so -2.7 gives -2. The range test has to come first, as
    // casting a double outside the range is undefined.
    return static_cast<std::int64_t>(value);
}

namespace {

std::optional<double> parseDouble(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    const char* e = b + s.size();
    // std::from_chars accepts a minus sign but no plus.
    if (*b == '+') ++b;
    double v = 0;
    const auto r = std::from_chars(b, e, v);
    // The end test refuses trailing characters, so "12a" is not read as 12.
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

std::optional<std::int64_t> parseInteger(const std::string& s) {
    if (s.empty()) return std::nullopt;
    const char* b = s.data();
    const char* e = b + s.size();
    if (*b == '+') ++b;
    std::int64_t v = 0;
    const auto r = std::from_chars(b, e, v);
    if (r.ec != std::errc() || r.ptr != e) return std::nullopt;
    return v;
}

QStringList words(const QString& title) { return title.split(QLatin1Char(' '), Qt::SkipEmptyParts); }

}  // namespace

std::optional<std::int64_t> firstWordInteger(const QString& title) {
    const QStringList w = words(title);
    if (w.isEmpty()) return std::nullopt;
    return parseInteger(w.front().toStdString());
}

std::optional<double> wordNumber(const QString& title, int index) {
    const QStringList w = words(title);
    if (index < 0 || index >= w.size()) return std::nullopt;
    return parseDouble(w[index].toStdString());
}

std::optional<double> wholeNumber(const QString& text) { return parseDouble(text.trimmed().toStdString()); }

// Unlike wholeNumber it does not trim, so " 5" gives nothing.
std::optional<std::int64_t> wholeInteger(const QString& text) { return parseInteger(text.toStdString()); }

}  // namespace qv
