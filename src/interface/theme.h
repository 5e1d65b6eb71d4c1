// The built-in palette and the one in use, and colours from hex texts.
#pragma once

#include <QColor>
#include <QStringView>

#include "interface/palette.h"

namespace qv::Theme {

// "#rgb", "rgb", "#rrggbb" or "rrggbb" as an opaque sRGB colour; anything else gives magenta.
QColor hex(QStringView text);

// The one built-in palette, made on first use.
const Palette& dark();
// The palette in use: a copy of dark() made on first use.
const Palette& current();

}  // namespace qv::Theme
