// Any text, valid UTF-8 or not, gives a report without reading out of bounds.
#include "findings/log.h"

#include <cstddef>
#include <cstdint>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const std::string report = qv::Log::reportFromCSV(text);
    if (report.empty() || report.back() != '\n') __builtin_trap();
    return 0;
}
