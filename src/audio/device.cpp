/*
 * Builds the one-line text for a device from its name, channel counts and, when known, its rate.
 */
#include "audio/device.h"

#include "saturate.h"

#include <charconv>

namespace qv {

namespace {
std::string num(std::int64_t v) {
    // The longest 64-bit value takes 20 characters with its sign, so to_chars has room.
    char b[24];
    const auto r = std::to_chars(b, b + sizeof b, v);
    return std::string(b, r.ptr);
}
} // namespace

std::string Device::summary() const {
    static const std::string sep = " \u00B7 ";
    std::string s = name + sep;
    if (ins < 1) s += num(outs) + " out";
    else if (outs < 1) s += num(ins) + " in";
    else s += num(ins) + " in / " + num(outs) + " out";
    if (sr > 0) s += sep + num(saturateInt64(sr)) + " Hz";
    return s;
}

} // namespace qv
