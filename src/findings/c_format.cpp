#include "findings/c_format.h"

#include <clocale>
#include <cstdarg>
#include <cstdio>
#include <locale.h>

namespace qv {

namespace {

// Made once; a locale object is never freed while threads may use it.
locale_t cLocale() {
    static const locale_t c = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return c;
}

} // namespace

std::string formatC(const char* format, ...) {
    // uselocale is per thread, so this is safe from any thread.
    const locale_t c = cLocale();
    const locale_t old = c ? uselocale(c) : locale_t(0);
    char small[128];
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    va_end(args);
    std::string out;
    if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else if (n > 0) {
        out.resize(static_cast<std::size_t>(n));
        std::vsnprintf(out.data(), out.size() + 1, format, again);
    }
    va_end(again);
    if (c) uselocale(old);
    return out;
}

} // namespace qv
