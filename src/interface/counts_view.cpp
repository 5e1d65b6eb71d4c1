/*
 * Draws a titled panel with one row per kind and turns clicks back into row numbers. Painting and
 * clicking share the same top offset and row height, and a row's index is the kind's raw value,
 * which also indexes the counts and fills the filter set. A change to the layout therefore has to
 * be made in both paint() and click().
 */
#include "interface/counts_view.h"

#include "interface/fault_colour.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPainterPath>
#include <cmath>
#include <string_view>

#include "findings/fault.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {


CountsView::CountsView(QWidget* parent) : QWidget(parent) {}

qreal CountsView::wantedHeight() { return Chrome::sectionHead + 4 + faultCount * rowH + 6; }

std::int64_t CountsView::count(int raw) const {
    // The sign is tested first, since a negative value cast to size_t would become a huge index.
    if (raw < 0 || std::size_t(raw) >= counts.size()) return 0;
    return counts[std::size_t(raw)];
}

void CountsView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
}

void CountsView::paint(QPainter& p) {
    const Palette pal = Theme::current();
    const qreal W = width();
    p.fillRect(QRectF(0, 0, W, height()), pal.floor);

    std::int64_t total = 0;
    for (std::int64_t n : counts) total += n;
    const QRectF bounds(0, 0, W, height());
    // A total of 0 is split by everRan, so a dash stands for no run yet and isn't mistaken for a
    // run without findings.
    if (total != 0)
        Chrome::section(p, bounds, QStringLiteral("Errors"), {}, QString::number(total), pal.badUi);
    else if (!everRan)
        Chrome::section(p, bounds, QStringLiteral("Errors"), {}, QStringLiteral("\u2013"), pal.faint);
    else
        Chrome::section(p, bounds, QStringLiteral("Errors"), {}, QStringLiteral("clean"), pal.okUi);

    const QFont* nameFont = Fonts::ui(11);
    const QFont* countFont = Fonts::mono(11, true);
    const QFont* noneFont = Fonts::mono(11);
    for (Fault kind : allFaults) {
        const int i = rawValue(kind);
        const qreal y = Chrome::sectionHead + 4 + i * rowH;
        const std::int64_t n = count(i);
        // The highlight is painted before the dot and texts so that it lies behind them.
        if (filter.count(i)) {
            p.fillRect(QRectF(4, y, W - 8, 18), pal.selFill);
            p.fillRect(QRectF(4, y, 2, 18), pal.selEdge);
        }
        QColor dot = faultColour(pal, kind);
        dot.setAlphaF(n > 0 ? 1.0f : 0.28f);
        QPainterPath path;
        path.addRoundedRect(QRectF(12, y + 6, 6, 6), 1, 1);
        p.fillPath(path, dot);

        drawText(p, QString::fromUtf8(name(kind).data(), qsizetype(name(kind).size())), QPointF(26, y + 3), nameFont,
                 n > 0 ? pal.text : pal.faint);
        if (n > 0)
            drawRight(p, QString::number(n), W - 10, y + 3, countFont, faultTextColour(pal, kind));
        else
            drawRight(p, QStringLiteral("\u2013"), W - 10, y + 3, noneFont, pal.faint);
    }
}

void CountsView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) click(event->position());
    event->accept();
}

// The second press of a double click comes as its own event; it toggles like any other click.
void CountsView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void CountsView::click(QPointF at) {
    const qreal top = Chrome::sectionHead + 4;
    if (at.y() < top) return;
    // The inverse of the row position in paint(): rows start at 26, so a click at y 70 gives 44 /
    // 19, rounded down to row 2.
    const double line = std::floor((at.y() - top) / rowH);
    // Tested as a double, because converting an out-of-range value to int is undefined; written so
    // that NaN fails too.
    if (!(line >= 0 && line < faultCount)) return;
    const int raw = int(line);
    // erase() returns how many entries it removed, so 0 means the kind wasn't in the filter and is
    // added.
    if (!filter.erase(raw)) filter.insert(raw);
    if (onFilter) onFilter(filter);
    update();
}

}  // namespace qv
