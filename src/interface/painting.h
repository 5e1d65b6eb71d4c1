// The small painting helpers every view shares: colours at an alpha or mixed
// towards white or black, batched rectangle fills, the ground a monitor view
// starts from, and text placed by its line's top.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <vector>

#include "interface/palette.h"

namespace qv {

// The colour with its alpha set to `alpha`, clamped to 0 … 1.
QColor withAlpha(QColor c, qreal alpha);
// The colour at alpha over an opaque ground, as one opaque colour. Large
// translucent fills cost the painter many times an opaque one.
QColor over(const QColor& c, qreal alpha, const QColor& ground);
// Mixes the sRGB components towards white by f; alpha kept. An invalid colour comes back unchanged.
QColor lighter(const QColor& colour, qreal f);
// Scales the sRGB components towards black by f; alpha kept.
QColor darker(const QColor& colour, qreal f);

// Fills the rectangles without outline; leaves the painter with no pen and that brush.
void fillRects(QPainter& p, const std::vector<QRectF>& rects, const QColor& colour);

// Turns antialiasing on and fills `bounds` with the current palette's
// `ground` colour; gives that palette for the rest of the drawing.
Palette paintGround(QPainter& p, const QRectF& bounds, QColor Palette::*ground = &Palette::ground);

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
