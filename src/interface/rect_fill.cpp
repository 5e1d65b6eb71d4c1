/*
 * Sets the pen and brush once for the whole batch; an empty list leaves the painter untouched.
 */
#include "interface/rect_fill.h"

#include <QPainter>

namespace qv {

void fillRects(QPainter& p, const std::vector<QRectF>& rects, const QColor& colour) {
    if (rects.empty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRects(rects.data(), static_cast<int>(rects.size()));
}

}  // namespace qv
