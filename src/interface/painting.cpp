/*
 * Colour arithmetic, rectangle fills and text placement on a QPainter. Right-aligned and centred
 * text is measured first and then passed to one drawing function, which turns the top of a line
 * into the baseline Qt expects. The text functions restore the painter's state, whereas the fills
 * and the ground leave their settings on it.
 */
#include "interface/painting.h"

#include <QFontMetricsF>
#include <algorithm>
#include <cmath>

#include "interface/theme.h"

namespace qv {

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return c;
}

// Mixes each component by alpha: 1.0 at alpha 0.5 over 0.2 gives 0.6. The colour's own alpha is
// not used, so a fading colour has to pass it in.
QColor over(const QColor& c, qreal alpha, const QColor& ground) {
    const qreal a = std::clamp(alpha, 0.0, 1.0);
    return QColor::fromRgbF(a * c.redF() + (1 - a) * ground.redF(), a * c.greenF() + (1 - a) * ground.greenF(),
                            a * c.blueF() + (1 - a) * ground.blueF());
}

QColor lighter(const QColor& colour, qreal f) {
    if (!colour.isValid()) return colour;
    QColor c = colour.toRgb();
    // Moves a component the fraction f of its way to 1: 0.5 with f 0.2 becomes 0.6.
    auto up = [f](float v) { return float(v + (1 - v) * f); };
    return QColor::fromRgbF(up(c.redF()), up(c.greenF()), up(c.blueF()), c.alphaF());
}

QColor darker(const QColor& colour, qreal f) {
    if (!colour.isValid()) return colour;
    QColor c = colour.toRgb();
    auto down = [f](float v) { return float(v * (1 - f)); };
    return QColor::fromRgbF(down(c.redF()), down(c.greenF()), down(c.blueF()), c.alphaF());
}

void fillRects(QPainter& p, const std::vector<QRectF>& rects, const QColor& colour) {
    // An empty list leaves the painter's pen and brush as they were.
    if (rects.empty()) return;
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRects(rects.data(), static_cast<int>(rects.size()));
}

Palette paintGround(QPainter& p, const QRectF& bounds, QColor Palette::*ground) {
    const Palette pal = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(bounds, pal.*ground);
    return pal;
}

void drawText(QPainter& p, const QString& text, QPointF at, const QFont* font, const QColor& colour) {
    if (!font) return;
    // Measured for the painter's own device, so the ascent fits the resolution the text is drawn
    // at.
    QFontMetricsF m(*font, p.device());
    p.save();
    p.setFont(*font);
    p.setPen(colour);
    p.drawText(QPointF(at.x(), at.y() + m.ascent()), text);
    p.restore();
}

qreal lineHeight(const QFont* font) {
    if (!font) return 13;
    QFontMetricsF m(*font);
    return std::ceil(m.ascent() + m.descent() + m.leading());
}

qreal textWidth(const QString& text, const QFont& font) {
    return QFontMetricsF(font).horizontalAdvance(text);
}

void drawRight(QPainter& p, const QString& text, qreal rightAtX, qreal y, const QFont* font, const QColor& colour) {
    if (!font) return;
    drawText(p, text, QPointF(rightAtX - textWidth(text, *font), y), font, colour);
}

void drawCentred(QPainter& p, const QString& text, qreal centredAtX, qreal y, const QFont* font,
                 const QColor& colour) {
    if (!font) return;
    drawText(p, text, QPointF(centredAtX - textWidth(text, *font) / 2, y), font, colour);
}

QFont kerned(const QFont& font, qreal kern) {
    QFont f = font;
    f.setLetterSpacing(QFont::AbsoluteSpacing, kern);
    return f;
}

// Text that fits is drawn whole; longer text loses its end to an ellipsis. Right alignment uses
// the shortened text's width, and a rectangle without width draws nothing.
void drawTruncated(QPainter& p, const QString& text, const QRectF& rect, const QFont& font, const QColor& colour,
                   bool alignRight) {
    if (rect.width() <= 0) return;
    QFontMetricsF m(font);
    QString shown = m.elidedText(text, Qt::ElideRight, rect.width());
    qreal w = m.horizontalAdvance(shown);
    qreal x = alignRight ? rect.right() - w : rect.left();
    p.save();
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(x, rect.top() + m.ascent()), shown);
    p.restore();
}

}  // namespace qv
