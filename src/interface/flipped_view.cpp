/*
 * Paints the floor and the panels through a cached image. setSections drops the image when the
 * list changes and asks for a repaint; paintEvent rebuilds it when its size or pixel ratio no
 * longer fits, then draws it.
 */
#include "interface/flipped_view.h"

#include <QPainter>
#include <cmath>

#include "interface/chrome.h"
#include "interface/theme.h"

namespace qv {

FlippedView::FlippedView(QWidget* parent) : QWidget(parent) {}

void FlippedView::setSections(std::vector<Section> sections) {
    if (sections == sections_) return;
    sections_ = std::move(sections);
    // A null image has size 0 × 0, so the size test in paintEvent fails and the panels are painted
    // anew.
    panels_ = QImage();
    update();
}

void FlippedView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    // Rounded up to cover a fractional edge: 101 points at ratio 1.5 take 152 pixels.
    const QSize pixels(static_cast<int>(std::ceil(width() * dpr)), static_cast<int>(std::ceil(height() * dpr)));
    if (panels_.size() != pixels || panels_.devicePixelRatio() != dpr) {
        panels_ = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        panels_.setDevicePixelRatio(dpr);
        QPainter ip(&panels_);
        paintPanels(ip);
    }
    p.drawImage(QPointF(0, 0), panels_);
}

void FlippedView::paintPanels(QPainter& p) const {
    const Palette pal = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.floor);
    for (const Section& s : sections_)
        Chrome::section(p, s.frame, s.head ? std::optional<QString>(s.title) : std::nullopt, std::nullopt, s.note,
                        pal.*(s.noteTone), nullptr);
}

}  // namespace qv
