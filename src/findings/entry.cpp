/*
 * Derives a row's displayed values from its stored fields: its position in seconds, the seconds
 * since a start date and its channel column.
 */
#include "findings/entry.h"

#include "findings/c_format.h"

namespace qv {

double Entry::time(double sr) const noexcept {
    return sr > 0 ? static_cast<double>(sample) / sr : 0.0;
}

double Entry::elapsed(Date from) const noexcept {
    using Seconds = std::chrono::duration<double>;
    const auto a = wallClock.time_since_epoch().count();
    const auto b = from.time_since_epoch().count();
    decltype(a - b) d;
    // Subtract whole clock ticks while they fit, which is exact; the fallback subtracts doubles,
    // which loses precision but can't overflow.
    if (!__builtin_sub_overflow(a, b, &d))
        return std::chrono::duration_cast<Seconds>(Date::duration(d)).count();
    // Instants too far apart for an exact difference.
    return std::chrono::duration_cast<Seconds>(wallClock.time_since_epoch()).count() -
           std::chrono::duration_cast<Seconds>(from.time_since_epoch()).count();
}

std::string Entry::channelText() const {
    if (channel >= 0) {
        // Pads one-digit numbers: channel 8 gives " 9", channel 9 gives "10".
        const std::string n = decimalPlusOne(channel);
        return n.size() < 2 ? " " + n : n;
    }
    return members.value_or("all");
}

} // namespace qv
