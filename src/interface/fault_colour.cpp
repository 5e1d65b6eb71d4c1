/*
 * Resolves a fault kind to a QColor in two steps: colour or textColour names a palette member, and
 * paletteColour looks that name up in the palette passed in.
 */
#include "interface/fault_colour.h"

namespace qv {

// Names must match exactly, including case: "bad" and "badUi" are different members.
QColor paletteColour(const Palette& pal, std::string_view name) {
    if (name == "bad") return pal.bad;
    if (name == "warn") return pal.warn;
    if (name == "purple") return pal.purple;
    if (name == "cyan") return pal.cyan;
    if (name == "blue") return pal.blue;
    if (name == "badUi") return pal.badUi;
    if (name == "warnUi") return pal.warnUi;
    if (name == "purpleUi") return pal.purpleUi;
    if (name == "cyanUi") return pal.cyanUi;
    if (name == "blueUi") return pal.blueUi;
    return pal.text;
}

QColor faultColour(const Palette& pal, Fault kind) { return paletteColour(pal, colour(kind)); }
QColor faultTextColour(const Palette& pal, Fault kind) { return paletteColour(pal, textColour(kind)); }

}  // namespace qv
