/*
 * Paints the panel from the public text fields as they stand at that moment. paint measures the
 * verdict first, because the two information lines on the left get only the width it leaves free.
 */
#include "interface/header_view.h"

#include <QFontDatabase>
#include <QPaintEvent>
#include <QPainter>

#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {

HeaderView::HeaderView(QWidget* parent) : QWidget(parent) {}

qreal HeaderView::wantedHeight() {
    static const qreal h = Chrome::sectionHead + 72;
    return h;
}

void HeaderView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
}

void HeaderView::paint(QPainter& p) {
    const Palette pal = Theme::current();
    const QRectF b(0, 0, width(), height());
    const qreal h = Chrome::sectionHead;

    p.fillRect(b, pal.floor);
    Chrome::section(p, b, QStringLiteral("Time of day"));

    drawText(p, tcText, QPointF(12, h + 3), Fonts::mono(30, true), pal.accentText);

    const QFont* verdictFont = Fonts::ui(20, true);
    qreal vw;
    if (verdictFont) {
        vw = textWidth(verdictText, *verdictFont);
    } else {
        QFont system = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        system.setPixelSize(20);
        vw = textWidth(verdictText, system);
    }

    // With a width of 400 and a verdict of 100, w is 248: the lines end at 260 and the verdict
    // starts at 286, so they stay 26 points apart.
    const qreal w = b.width() - 12 - vw - 40;
    constexpr qreal infoSize = 10;
    if (const QFont* info = Fonts::mono(infoSize); info && w > 8) {
        const qreal lh = infoSize * 1.6;
        drawTruncated(p, infoText, QRectF(12, h + 42, w, lh), *info, pal.dim);
        drawTruncated(p, levelText, QRectF(12, h + 56, w, lh), *info, pal.dim);
    }

    // The tone is a pointer to a palette member, so it follows the current theme; a null one falls
    // back to dim.
    const QColor tone = verdictTone ? pal.*verdictTone : pal.dim;
    drawRight(p, verdictText, b.width() - 14, h + 9, verdictFont, tone);
}

}  // namespace qv
