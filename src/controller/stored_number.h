// Numbers the controller reads from stored values and control titles.
// Nothing here depends on the process locale.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace qv {

// The whole part of a stored number; the fallback when it is not finite or
// lies outside the 64-bit range.
std::int64_t storedInteger(double value, std::int64_t fallback) noexcept;
// The first word (split at spaces) as a decimal integer.
std::optional<std::int64_t> firstWordInteger(const QString& title);
// The word at that index as a decimal number.
std::optional<double> wordNumber(const QString& title, int index);
// The whole text as a decimal number (surrounding spaces allowed).
std::optional<double> wholeNumber(const QString& text);
// An optional sign and decimal digits, nothing else.
std::optional<std::int64_t> wholeInteger(const QString& text);

}  // namespace qv
