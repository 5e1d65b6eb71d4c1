#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QString>

namespace qv {

// Draws text with the top-left of its line at the point (the baseline goes at y + ascent).
// Nothing is drawn without a font.
void drawText(QPainter& p, const QString& text, QPointF at, const QFont* font, const QColor& colour);
// ceil(ascent + descent + leading); 13 without a font.
qreal lineHeight(const QFont* font);
// Draws with the text's right end at x.
void drawRight(QPainter& p, const QString& text, qreal rightAtX, qreal y, const QFont* font, const QColor& colour);
// Draws with the text's middle at x.
void drawCentred(QPainter& p, const QString& text, qreal centredAtX, qreal y, const QFont* font,
                 const QColor& colour);

// Width of the text in a font (its advance).
qreal textWidth(const QString& text, const QFont& font);
// The font with the letter spacing (points) that the kern attribute gives.
QFont kerned(const QFont& font, qreal kern);
// Draws the text tail-truncated into the rectangle, from its top; right-aligned when asked.
void drawTruncated(QPainter& p, const QString& text, const QRectF& rect, const QFont& font, const QColor& colour,
                   bool alignRight = false);

}  // namespace qv
