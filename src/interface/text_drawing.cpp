/*
 * Draws and measures single lines of text for a QPainter. Callers give the top of the line and the
 * code adds the font's ascent, since QPainter places text by its baseline. The right-aligned and
 * centred forms only shift the left end by the measured width and pass on to drawText().
 */
#include "interface/text_drawing.h"

#include <QFontMetricsF>
#include <cmath>

namespace qv {

void drawText(QPainter& p, const QString& text, QPointF at, const QFont* font, const QColor& colour) {
    if (!font) return;
    QFontMetricsF m(*font, p.device());
    // Gives the caller back its own font and pen afterwards.
    p.save();
    p.setFont(*font);
    p.setPen(colour);
    p.drawText(QPointF(at.x(), at.y() + m.ascent()), text);
    p.restore();
}

qreal lineHeight(const QFont* font) {
    if (!font) return 13;
    QFontMetricsF m(*font);
    // Rounded up to whole units: 10.2 + 2.9 + 0.3 = 13.4 gives 14.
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

void drawTruncated(QPainter& p, const QString& text, const QRectF& rect, const QFont& font, const QColor& colour,
                   bool alignRight) {
    if (rect.width() <= 0) return;
    QFontMetricsF m(font);
    QString shown = m.elidedText(text, Qt::ElideRight, rect.width());
    qreal w = m.horizontalAdvance(shown);
    // Aligned by the width of the shortened text: 40 wide in a rectangle from 10 to 110 starts at
    // 70.
    qreal x = alignRight ? rect.right() - w : rect.left();
    p.save();
    p.setFont(font);
    p.setPen(colour);
    p.drawText(QPointF(x, rect.top() + m.ascent()), shown);
    p.restore();
}

}  // namespace qv
