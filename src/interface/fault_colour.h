// A kind's colours: the findings name palette members, drawing resolves them here.
#pragma once

#include <QColor>
#include <string_view>

#include "findings/fault.h"
#include "interface/palette.h"

namespace qv {

// The palette member a colour name stands for; an unknown name draws as text.
QColor paletteColour(const Palette& pal, std::string_view name);
QColor faultColour(const Palette& pal, Fault kind);
QColor faultTextColour(const Palette& pal, Fault kind);

}  // namespace qv
