// Layout metrics and drawing primitives of the window's look. Qt's painter coordinates grow
// downwards, so every primitive places its lines for a flipped context. A radius that is not
// given means Theme::current().radius.
#pragma once

#include <QColor>
#include <QFont>
#include <QPainter>
#include <QPointF>
#include <QRectF>
#include <QString>
#include <optional>

namespace qv::Chrome {

inline constexpr qreal panelGap = 3;
inline constexpr qreal panelFloor = 5;
inline constexpr qreal frameInset = 5;
inline constexpr qreal sectionHead = 22;
inline constexpr qreal sectionPad = 8;
// Outline of panels: white at alpha 0.13.
QColor frameColour();

void panel(QPainter& p, const QRectF& r, bool openBottom = false);
void raised(QPainter& p, const QRectF& r, bool hover = false, std::optional<qreal> radius = {});
// The lit face, with its glow.
void cap(QPainter& p, const QRectF& r, const QColor& colour, std::optional<qreal> radius = {});
void sunken(QPainter& p, const QRectF& r, std::optional<QColor> fill = {}, std::optional<qreal> radius = {});
void screen(QPainter& p, const QRectF& r, std::optional<qreal> radius = {});
void screenRim(QPainter& p, const QRectF& r, std::optional<qreal> radius = {});
void head(QPainter& p, const QRectF& r);
void busLine(QPainter& p, const QRectF& r, const QColor& colour);
void chevron(QPainter& p, QPointF at, const QColor& colour, qreal size = 8, bool up = false);
// A titled panel; returns its content rectangle below the head (r itself without a title).
QRectF section(QPainter& p, const QRectF& r, const std::optional<QString>& title,
               std::optional<QColor> titleColour = {}, const QString& note = QString(),
               std::optional<QColor> noteColour = {}, const QFont* noteFont = nullptr);

// The glow of a lit face: a blurred rounded rectangle, cached by size, colour and device pixel ratio.
void glow(QPainter& p, const QRectF& r, const QColor& colour, qreal radius);

}  // namespace qv::Chrome
