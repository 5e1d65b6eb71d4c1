// How a monitor view starts drawing.
#pragma once

#include <QColor>
#include <QRectF>

#include "interface/palette.h"

class QPainter;

namespace qv {

// Turns antialiasing on and fills `bounds` with the current palette's
// `ground` colour; gives that palette for the rest of the drawing.
Palette paintGround(QPainter& p, const QRectF& bounds, QColor Palette::*ground = &Palette::ground);

}  // namespace qv
