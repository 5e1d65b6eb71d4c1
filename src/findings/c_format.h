// printf-style formatting that always uses the "C" locale's decimal point,
// whatever locale the process has set.
#pragma once

#include <string>

namespace qv {

std::string formatC(const char* format, ...) __attribute__((format(printf, 1, 2)));

} // namespace qv
