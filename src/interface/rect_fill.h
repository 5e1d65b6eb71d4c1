// Many rectangles of one colour in one painter call.
#pragma once

#include <QColor>
#include <QRectF>
#include <vector>

class QPainter;

namespace qv {

// Fills the rectangles without outline; leaves the painter with no pen and that brush.
void fillRects(QPainter& p, const std::vector<QRectF>& rects, const QColor& colour);

}  // namespace qv
