/*
 * Turns a combo box into a strip of equal segments by replacing its painting and mouse handling
 * while keeping its items, current index and activated signal. A press remembers a segment, and a
 * release on the same one selects it and emits the signal that setAction() listens to. Painting
 * and hit testing both rest on segmentWidth() and the same 2-pixel side margin, so a change to one
 * must be made in the other.
 */
#include "interface/segmented_pop_up.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QMouseEvent>
#include <QPainter>
#include <cmath>

#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "interface/weak_callback.h"

namespace qv {

SegmentedPopUp::SegmentedPopUp(QWidget* parent) : QComboBox(parent) {
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover, false);
}

void SegmentedPopUp::setAction(QObject* target, std::function<void(int)> action) {
    // Dropping the earlier connection first makes a second call replace the action instead of
    // adding one.
    disconnect(action_);
    action_ = connect(this, &QComboBox::activated, this, weakly<int>(target, std::move(action)));
}

QRectF SegmentedPopUp::stripRect() const { return QRectF(0, 0, width(), height() - 1); }

qreal SegmentedPopUp::segmentWidth() const {
    int n = count();
    // Two pixels stay free at each end: a width of 204 with 4 items gives segments of 50, the
    // second starting at x 52.
    return n > 0 ? (stripRect().width() - 4) / n : 0;
}

QRectF SegmentedPopUp::segmentRect(int index) const {
    QRectF strip = stripRect();
    qreal segW = segmentWidth();
    return QRectF(strip.left() + 2 + index * segW, strip.top() + 1, segW, strip.height() - 2);
}

std::optional<int> SegmentedPopUp::indexAt(QPointF point) const {
    int n = count();
    if (n <= 0 || !QRectF(rect()).contains(point)) return std::nullopt;
    qreal segW = segmentWidth();
    // A control too narrow for its margins has no segments to hit.
    if (!(segW > 0)) return std::nullopt;
    qreal at = std::floor((point.x() - stripRect().left() - 2) / segW);
    // The clamp gives the side margins to the end segments: with 4 segments of 50, x 1 yields -1
    // and becomes 0, and x 203 yields 4 and becomes 3.
    return int(std::clamp<qreal>(at, 0, n - 1));
}

void SegmentedPopUp::setHovered(std::optional<int> index) {
    if (hovered_ == index) return;
    hovered_ = index;
    update();
}

void SegmentedPopUp::enterEvent(QEnterEvent* event) {
    if (isActiveWindow()) setHovered(indexAt(event->position()));
    QComboBox::enterEvent(event);
}

void SegmentedPopUp::mouseMoveEvent(QMouseEvent* event) {
    // The highlight stays put while a button is held, so a drag doesn't light up other segments.
    if (isActiveWindow() && event->buttons() == Qt::NoButton) setHovered(indexAt(event->position()));
    event->accept();
}

void SegmentedPopUp::leaveEvent(QEvent* event) {
    setHovered(std::nullopt);
    QComboBox::leaveEvent(event);
}

void SegmentedPopUp::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && !isActiveWindow()) setHovered(std::nullopt);
    // Forgets a press when the control is enabled or disabled midway, so the later release selects
    // nothing.
    if (event->type() == QEvent::EnabledChange) pressed_.reset();
    QComboBox::changeEvent(event);
}

bool SegmentedPopUp::event(QEvent* event) {
    if (event->type() == QEvent::WindowDeactivate) setHovered(std::nullopt);
    return QComboBox::event(event);
}

void SegmentedPopUp::mousePressEvent(QMouseEvent* event) {
    // The base handler is not called, as it would start the combo box's own press handling.
    event->accept();
    if (event->button() != Qt::LeftButton || !isEnabled()) return;
    pressed_ = indexAt(event->position());
}

void SegmentedPopUp::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
    if (event->button() != Qt::LeftButton) return;
    std::optional<int> was = pressed_;
    pressed_.reset();
    // Dragging off the pressed segment before letting go cancels the click.
    if (!isEnabled() || !was || indexAt(event->position()) != was) return;
    if (*was != currentIndex()) {
        setCurrentIndex(*was);
        // setCurrentIndex() does not emit activated, so it is emitted here, after the index has
        // changed so that handlers read the new one. Clicking the current segment emits nothing.
        emit activated(*was);
    }
    update();
}

void SegmentedPopUp::paintEvent(QPaintEvent*) {
    const Palette pal = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    Chrome::sunken(p, stripRect());
    const int n = count();
    const QFont* font = Fonts::caption(10);
    if (n <= 0 || !font || !(segmentWidth() > 0)) return;
    QFont f = kerned(*font, Palette::captionKern);
    QFontMetricsF m(f);
    const bool enabled = isEnabled();
    for (int l = 0; l < n; ++l) {
        QRectF seg = segmentRect(l);
        QColor colour;
        if (l == currentIndex()) {
            Chrome::cap(p, seg.adjusted(1, 1, -1, -1), enabled ? pal.markerUI : pal.faint);
            colour = pal.onMarker();
        } else if (!enabled) {
            colour = pal.faint;
        } else {
            colour = hovered_ == l ? pal.text : pal.dim;
        }
        QString label = Palette::caption(itemText(l));
        qreal w = m.horizontalAdvance(label);
        p.setFont(f);
        p.setPen(colour);
        p.drawText(QPointF(seg.center().x() - w / 2, seg.center().y() - m.height() / 2 + m.ascent()), label);
    }
}

}  // namespace qv
