// Standard output and error of command-line runs: raw UTF-8, flushed at once.
#pragma once

#include <string>

namespace qv {

void writeOut(const std::string& text);
// The text and a line feed.
void writeErrLine(const std::string& text);

}  // namespace qv
