/*
 * Keeps a face rectangle inside a larger widget and derives size hints, hit testing and painting
 * from it by the same margin. Until chromeFace() is called the style draws the button; from then
 * on paintEvent() paints the face itself, using the lit colour if one is set.
 */
#include "interface/chrome_button.h"

#include <QPainter>
#include <QPainterPath>
#include <QStyleOptionButton>
#include <QStylePainter>

#include "interface/chrome.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {

ChromeButton::ChromeButton(const QString& title, QWidget* parent) : QPushButton(title, parent) {
    setAutoDefault(false);
}

void ChromeButton::chromeFace(std::optional<QColor> lit) {
    faced_ = true;
    setFlat(true);
    lit_ = lit;
    update();
}

qreal ChromeButton::glowOpacity() const { return lit_ ? Theme::current().glowAlpha : 0; }

// Grows the face by the margin on all sides, the inverse of faceGeometry(): a 100 by 24 face at
// (20, 20) makes a 116 by 40 widget at (12, 12).
void ChromeButton::setFaceGeometry(const QRect& face) {
    setGeometry(face.adjusted(-faceMargin, -faceMargin, faceMargin, faceMargin));
}

QRect ChromeButton::faceGeometry() const {
    return geometry().adjusted(faceMargin, faceMargin, -faceMargin, -faceMargin);
}

QRectF ChromeButton::faceRect() const {
    return QRectF(rect().adjusted(faceMargin, faceMargin, -faceMargin, -faceMargin));
}

void ChromeButton::setTitleColour(std::optional<QColor> colour) {
    titleColour_ = colour;
    update();
}

QColor ChromeButton::shownTitleColour() const {
    const Palette& pal = Theme::current();
    // Disabled comes first, so a colour set by setTitleColour() doesn't hide that state.
    if (!isEnabled()) return pal.faint;
    if (titleColour_) return *titleColour_;
    return lit_ ? pal.onMarker() : pal.text;
}

QSize ChromeButton::sizeHint() const {
    return QPushButton::sizeHint() + QSize(2 * faceMargin, 2 * faceMargin);
}

QSize ChromeButton::minimumSizeHint() const {
    return QPushButton::minimumSizeHint() + QSize(2 * faceMargin, 2 * faceMargin);
}

bool ChromeButton::hitButton(const QPoint& pos) const { return faceRect().contains(QPointF(pos)); }

void ChromeButton::paintEvent(QPaintEvent*) {
    QRectF face = faceRect();
    if (!faced_) {
        QStylePainter sp(this);
        QStyleOptionButton option;
        initStyleOption(&option);
        // The style would otherwise fill the whole widget, and the margin, which hitButton()
        // refuses, would look clickable.
        option.rect = face.toRect();
        sp.drawControl(QStyle::CE_PushButton, option);
        return;
    }
    const Palette pal = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    qreal rad = pal.radius;
    QPainterPath path;
    path.addRoundedRect(face, rad, rad);
    QColor top = pal.faceTop, bottom = pal.faceBottom, hi = pal.edgeHi;
    if (lit_) {
        // The glow goes under the face, and the lit colour under the gradient made from it.
        Chrome::glow(p, face, *lit_, rad);
        p.fillPath(path, *lit_);
        top = lighter(*lit_, 0.14);
        bottom = darker(*lit_, 0.06);
        hi = QColor::fromRgbF(1, 1, 1, 0.28f);
    }
    QLinearGradient g(QPointF(0, face.top()), QPointF(0, face.bottom()));
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(path, g);
    p.fillRect(QRectF(face.left() + rad, face.top(), std::max<qreal>(0, face.width() - 2 * rad), 1), hi);
    // Starts at the face's bottom edge, so it is drawn in the margin.
    p.fillRect(QRectF(face.left(), face.bottom(), face.width(), 1), pal.edgeLo);

    p.setFont(font());
    p.setPen(shownTitleColour());
    p.drawText(face, Qt::AlignCenter | Qt::TextSingleLine | Qt::TextHideMnemonic, text());
}

}  // namespace qv
