/*
 * Reads the theme once, so the fill and the caller's later drawing use the same palette.
 */
#include "interface/view_ground.h"

#include <QPainter>

#include "interface/theme.h"

namespace qv {

Palette paintGround(QPainter& p, const QRectF& bounds, QColor Palette::*ground) {
    const Palette pal = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(bounds, pal.*ground);
    return pal;
}

}  // namespace qv
