#include "interface/timeline_view.h"

#include "interface/fault_colour.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>

#include "findings/fault.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/layer_cache.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "saturate.h"

namespace qv {

TimelineView::TimelineView(QWidget* parent) : QWidget(parent) {}

QRectF TimelineView::bar() const {
    const qreal top = Chrome::sectionHead + 5;
    return QRectF(6, top, std::max<qreal>(width() - 12, 1), std::max<qreal>(height() - top - 17, 4));
}

double TimelineView::tickStep(double duration) {
    if (duration <= 10) return 1;
    for (double step : {5.0, 10.0, 30.0, 60.0, 300.0, 600.0, 1800.0, 3600.0})
        if (duration / step <= 10) return step;
    return 7200;
}

void TimelineView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
}

bool TimelineView::running() const { return duration > 0.5 && std::isfinite(duration); }

void TimelineView::paint(QPainter& p) {
    const Palette pal = Theme::current();
    // Everything but the selection changes only with the rows, the run's length or the size.
    if (takesLayers(p)) {
        bar_.draw(p, size(), BarKey(duration, start, entries, pal.name), [&](QPainter& on) { drawBar(on, pal); });
    } else {
        drawBar(p, pal);
    }
    drawSelection(p, pal);
}

void TimelineView::drawBar(QPainter& p, const Palette& pal) {
    const QRectF bounds(0, 0, width(), height());
    p.fillRect(bounds, pal.floor);
    if (duration > 0.5)
        Chrome::section(p, bounds, QStringLiteral("Timeline"), {}, QString::fromStdString(shortDuration(duration)),
                        pal.dim);
    else
        Chrome::section(p, bounds, QStringLiteral("Timeline"), {}, QStringLiteral("no test run yet"), pal.faint);

    const QRectF b = bar();
    Chrome::screen(p, b);
    // A run without a finite length has no scale to draw.
    if (running()) {
        drawTicks(p, pal, b);
        drawMarks(p, pal, b);
    }
    Chrome::screenRim(p, b);
}

std::int64_t TimelineView::slotCount(const QRectF& b) {
    return std::max<std::int64_t>(saturateInt64(std::floor(b.width())), 1);
}

// Ticks at whole multiples of the step, so the scale never drifts; never more than one per point
// of width, so an absurd duration cannot stall the drawing.
void TimelineView::drawTicks(QPainter& p, const Palette& pal, const QRectF& b) const {
    const std::int64_t most = slotCount(b);
    const double step = tickStep(duration);
    const QFont* tickFont = Fonts::mono(8.5);
    for (std::int64_t k = 1; k <= most; ++k) {
        const double t = double(k) * step;
        if (!(t < duration)) break;
        const qreal x = b.left() + (t / duration) * b.width();
        p.fillRect(QRectF(std::floor(x), std::floor(b.top()), 1, b.height()), pal.grid);
        if (x < b.right() - 18)
            drawCentred(p, QString::fromStdString(shortDuration(t)), x, b.bottom() + 3, tickFont, pal.dim);
    }
}

void TimelineView::drawMarks(QPainter& p, const Palette& pal, const QRectF& b) {
    const std::int64_t columns = slotCount(b);
    // One slot per point of width: a serious kind takes a slot from a mild one, else the first stays.
    slots_.assign(std::size_t(columns), -1);
    const std::size_t rowCount = entries ? entries->size() : 0;
    for (std::size_t i = 0; i < rowCount; ++i) {
        const Entry& e = (*entries)[i];
        if (e.cleared) continue;
        const std::int64_t column = std::clamp<std::int64_t>(saturateInt64(at(e, b)), 0, columns - 1);
        std::int8_t& slot = slots_[std::size_t(column)];
        const auto kind = std::int8_t(rawValue(e.kind));
        if (slot < 0 || (serious(e.kind) && !serious(Fault(slot)))) slot = kind;
    }

    // One fill per kind; neighbouring slots of one kind merge into one rectangle. Every mark spans
    // the bar's full height, so the marks are filled into a strip one point high and the strip is
    // stretched over the bar: the same pixels as tall fills, without one span per row and mark.
    if (strip_.width() != int(columns))
        strip_ = QImage(int(columns), 1, QImage::Format_ARGB32_Premultiplied);
    strip_.fill(Qt::transparent);
    bool anyMark = false;
    {
        QPainter s(&strip_);
        s.setPen(Qt::NoPen);
        std::vector<QRectF> rects;
        for (Fault kind : allFaults) {
            const auto raw = std::int8_t(rawValue(kind));
            rects.clear();
            for (std::int64_t i = 0; i < columns;) {
                if (slots_[std::size_t(i)] != raw) {
                    ++i;
                    continue;
                }
                std::int64_t end = i + 1;
                while (end < columns && slots_[std::size_t(end)] == raw) ++end;
                rects.emplace_back(qreal(i), 0, qreal(end - i), 1);
                i = end;
            }
            if (rects.empty()) continue;
            QColor c = faultColour(pal, kind);
            c.setAlphaF(serious(kind) ? 0.95f : 0.55f);
            s.setBrush(c);
            s.drawRects(rects.data(), int(rects.size()));
            anyMark = true;
        }
    }
    if (anyMark) p.drawImage(QRectF(b.left(), b.top(), qreal(columns), b.height()), strip_);
}

double TimelineView::at(const Entry& e, const QRectF& b) const { return b.width() * (e.elapsed(start) / duration); }

void TimelineView::drawSelection(QPainter& p, const Palette& pal) const {
    if (!running() || !entries || selected < 0 || std::size_t(selected) >= entries->size()) return;
    const Entry& e = (*entries)[std::size_t(selected)];
    if (e.cleared) return;
    const QRectF b = bar();
    const qreal x = b.left() + std::max<qreal>(std::min<qreal>(at(e, b) - 1, b.width() - 2), 0);
    p.fillRect(QRectF(x, b.top() - 3, 3, b.height() + 6), pal.markerUI);
}

void TimelineView::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) click(event->position());
    event->accept();
}

// The second press of a double click comes as its own event; it is a click like any other.
void TimelineView::mouseDoubleClickEvent(QMouseEvent* event) { mousePressEvent(event); }

void TimelineView::click(QPointF at) {
    if (!(duration > 0) || !entries || entries->empty()) return;
    const std::vector<Entry>& rows = *entries;
    const QRectF b = bar();
    const double f = std::clamp((at.x() - b.left()) / b.width(), 0.0, 1.0);
    const double t = f * duration;
    std::size_t best = 0;
    double bestDistance = std::fabs(rows[0].elapsed(start) - t);
    for (std::size_t i = 1; i < rows.size(); ++i) {
        const double d = std::fabs(rows[i].elapsed(start) - t);
        if (d < bestDistance) {
            bestDistance = d;
            best = i;
        }
    }
    if (onSelect) onSelect(std::int64_t(best));
}

}  // namespace qv
