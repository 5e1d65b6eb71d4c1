// Small hand matchers for the fixed wordings the report recognises in row
// texts. Linear in the text; no backtracking, no recursion.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>
#include <utility>

namespace qv::match {

// Position and length of the first "shifted [+-]<digits> samples".
std::optional<std::pair<std::size_t, std::size_t>> findShift(std::string_view text);

// The first "<a> samples into a <b>-frame input buffer, and back <c> samples
// later" exists, its three numbers fit 64 bits and |a + c − b| <= 4.
bool bufferEndFits(std::string_view text);

// Cuts a detail piece at ", and back ", ", at the first sample", ", back at
// the end", ", <digits> samples into a" and ": corrupted samples", dropping
// the two characters at each cut; calls `line` for every part in order.
void cutDetail(std::string_view piece, const std::function<void(std::string_view)>& line);

} // namespace qv::match
