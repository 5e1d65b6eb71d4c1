/*
 * Draws a stretch of samples around an event, with zoom by wheel or pinch and a double-click that
 * resets it. The zoom state is span_, a width in samples where 0 stands for the full detail data.
 * Each paint derives a fresh Layout from the snapshot, the widget size and span_, and the plot's
 * drawing steps take their coordinates from it, so wave, event line and axis agree. Dense columns
 * become min/max bars, from the detail data or a coarser overview; sparse ones become a line.
 * maxSpan() and layout() dereference the snapshot, so callers check it first.
 */
#include "interface/snapshot_view.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QFontDatabase>
#include <QMouseEvent>
#include <QNativeGestureEvent>
#include <QPainter>
#include <QPainterPath>
#include <QWheelEvent>

#include "findings/c_format.h"
#include "findings/text.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "saturate.h"

namespace qv {

namespace {

// Rounds while the value is still a double and leaves the conversion to saturateInt64, since a
// plain cast of an out-of-range double is undefined.
std::int64_t saturateFloor(double x) { return saturateInt64(std::floor(x)); }
std::int64_t saturateCeil(double x) { return saturateInt64(std::ceil(x)); }

const QString emptyMessage = QStringLiteral("pick an entry in the log, or click in the last second of the waveform");

}  // namespace

// Qt does not clear the background of an opaque widget, so paint() has to cover the whole area on
// each pass.
SnapshotView::SnapshotView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void SnapshotView::setSnapshot(std::optional<Snapshot> next) {
    const std::optional<Snapshot> old = std::move(snapshot_);
    snapshot_ = std::move(next);
    if (!old && !snapshot_) {
        setToolTip(QString());
        return;
    }
    // The zoom survives a new snapshot of the same event on the same channel and starts over for a
    // different one.
    if (!old || !snapshot_ || old->eventAt != snapshot_->eventAt || old->channel != snapshot_->channel) span_ = 0;
    if (!snapshot_) {
        setToolTip(QString());
        return;
    }
    setToolTip(QStringLiteral("Scroll or pinch to zoom out, up to ") +
               QString::fromStdString(formatC("%.0f", Snapshot::wideSeconds)) +
               QStringLiteral(" s around the moment. Double-click: back to the start."));
}

double SnapshotView::maxSpan() const {
    // Without an overview there is nothing to show beyond the detail samples, so they set the
    // limit.
    const auto n = static_cast<double>(snapshot_->data.size());
    if (!snapshot_->wideLo.empty()) return std::max(n, Snapshot::wideSeconds * snapshot_->sr);
    return n;
}

void SnapshotView::zoom(double factor) {
    if (!snapshot_ || snapshot_->data.empty()) return;
    const auto n = static_cast<double>(snapshot_->data.size());
    const double most = maxSpan();
    // The closest zoom is 2 ms but at least 16 samples: 96 at 48000 Hz, 16 at 4000 Hz. The cap at
    // most keeps the two limits from crossing on very short data.
    const double least = std::min(std::max(0.002 * snapshot_->sr, 16.0), most);
    // A span of 0 has no width to multiply, so zooming starts from the detail length it stands
    // for.
    const double current = span_ > 0 ? span_ : n;
    const double next = std::max(std::min(factor * current, most), least);
    if (next != span_) {
        span_ = next;
        update();
    }
}

// Sets the width outright, whatever the current zoom: 0.1 s at 48000 Hz asks for 4800 samples,
// then the limits apply.
void SnapshotView::zoomTo(double seconds) {
    if (!snapshot_ || snapshot_->data.empty()) return;
    const auto n = static_cast<double>(snapshot_->data.size());
    const double least = std::min(std::max(0.002 * snapshot_->sr, 16.0), n);
    span_ = std::max(std::min(seconds * snapshot_->sr, maxSpan()), least);
    update();
}

void SnapshotView::wheelEvent(QWheelEvent* event) {
    event->accept();
    double dy = 0;
    if (!event->pixelDelta().isNull()) {
        dy = event->pixelDelta().y();
    } else {
        // One wheel notch of 120 counts as 8 pixels, which puts wheels and touchpads on one scale.
        dy = static_cast<double>(event->angleDelta().y()) / 120 * 8;
    }
    // The exponential makes equal steps up and down cancel out, limits aside. One notch up gives
    // exp(-0.16), about 0.85 of the span.
    if (dy != 0) zoom(std::exp(-0.02 * dy));
}

bool SnapshotView::event(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        const auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
            // Spreading the fingers narrows the span: a value of 0.25 gives a factor of 0.8. The
            // floor of 0.2 keeps the divisor positive and limits one event to a fivefold widening.
            zoom(1 / std::max(1 + g->value(), 0.2));
            return true;
        }
    }
    return QWidget::event(e);
}

void SnapshotView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (span_ != 0) {
        span_ = 0;
        update();
    }
}

void SnapshotView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

// Where the plot lies and which stretch of samples it shows.
struct SnapshotView::Layout {
    QRectF plot;
    double top = 0, bottom = 0, inner = 0, mid = 0, amp = 0;
    double n = 0;         // detail samples
    double shown = 0;     // samples across the plot
    bool wide = false;    // an overview is there
    double whole = 0;     // samples of the overview's span
    // The event's position, as a fraction of the plot's width and as an x coordinate.
    double markerFrac = 0, markerX = 0;
    std::int64_t cols = 0;
    double left = 0;      // the sample at the plot's left edge
    // Samples per pixel column; paint() chooses between bars and a line by it.
    double perCol = 0;
    double msShown = 0;
};

void SnapshotView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const Palette pal = paintGround(p, QRectF(0, 0, W, H), &Palette::floor);

    const bool hasData = snapshot_ && !snapshot_->data.empty();
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Snapshot") : title;
    const QRectF content = Chrome::section(p, QRectF(0, 0, W, H), shownTitle, title.isEmpty() ? pal.dim : pal.text,
                                           hasData ? subtitle : QString(), std::nullopt, Fonts::meta(10));
    if (!hasData) {
        drawEmpty(p, pal, shownTitle, content);
        return;
    }

    const Layout l = layout();
    // A plot this small keeps just its section frame. Past this test there are at least 40
    // columns, so perCol has a nonzero divisor.
    if (!(l.inner > 10 && l.plot.width() > 40)) return;
    drawPlotGround(p, pal, l);
    if (l.perCol > 2) {
        drawOverview(p, pal, l);
    } else {
        drawSamples(p, pal, l);
    }
    // Drawn after the wave so that the tabs stay visible on top of it; the rim goes last, over
    // everything in the plot.
    drawEventTabs(p, pal, l);
    drawAxis(p, pal, l);
    Chrome::screenRim(p, l.plot);
}

void SnapshotView::drawEmpty(QPainter& p, const Palette& pal, const QString& shownTitle, const QRectF& content) const {
    const double W = width();
    QFont captionFont;
    if (const QFont* f = Fonts::caption(10)) {
        captionFont = *f;
    } else {
        captionFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
        captionFont.setPixelSize(10);
    }
    // The caption is measured with the title's kerning so that the text beside it starts clear of
    // it.
    const double captionW = textWidth(Palette::caption(shownTitle), kerned(captionFont, Palette::titleKern));
    const double headY = Chrome::sectionHead * 0.5 - 0.5 * lineHeight(Fonts::meta(10));
    const auto inHead = [&](const QString& text, const QFont* font, const QColor& colour) {
        const double avail = W - captionW - 36;
        if (font && avail > 8) drawTruncated(p, text, QRectF(captionW + 26, headY, avail, 1.6 * 10), *font, colour);
    };
    // A titled view shows its subtitle in the head, which paint() withheld from the section for
    // lack of data. An untitled one shows the hint, in the head when the body is under 30 pixels
    // high and in the body otherwise.
    if (!title.isEmpty()) {
        inHead(subtitle, Fonts::meta(10), pal.dim);
    } else if (content.height() < 30) {
        inHead(emptyMessage, Fonts::ui(10), pal.faint);
    } else {
        drawText(p, emptyMessage, QPointF(12, content.center().y() - 6), Fonts::ui(11), pal.faint);
    }
}

// Needs a snapshot with at least one sample, because the event's position is divided by the sample
// count.
SnapshotView::Layout SnapshotView::layout() const {
    const Snapshot& s = *snapshot_;
    const double W = width();
    const double H = height();
    const double head = Chrome::sectionHead;
    Layout l;
    l.n = static_cast<double>(s.data.size());
    l.plot = QRectF(6, head + 5, W - 12, H - head - 11);
    l.top = l.plot.top() + 3;
    // The 14 pixels below the wave hold the time axis.
    l.bottom = l.plot.bottom() - 14;
    l.inner = l.bottom - l.top;
    l.mid = l.top + 0.5 * l.inner;
    l.amp = 0.5 * l.inner - 2;

    l.shown = span_ > 0 ? span_ : l.n;
    const double eventFrac = static_cast<double>(s.eventAt - s.start) / l.n;
    l.wide = !s.wideLo.empty();
    l.whole = std::max(l.n, Snapshot::wideSeconds * s.sr);
    double slide = 0;
    // Zooming out past the detail data slides the event towards the middle. With n 1000, whole
    // 5000 and shown 3000 the slide is 0.5, so an event at 0.8 of the width moves to 0.65.
    if (l.wide && l.shown > l.n) slide = l.n < l.whole ? std::min((l.shown - l.n) / (l.whole - l.n), 1.0) : 0;
    l.markerFrac = eventFrac + (0.5 - eventFrac) * slide;
    l.markerX = l.plot.x() + l.plot.width() * l.markerFrac;

    l.cols = static_cast<std::int64_t>(l.plot.width());
    // Counted back from the event, which therefore stays at markerFrac at any zoom: 3000 samples
    // shown with the event at 0.65 start 1950 samples before it.
    l.left = static_cast<double>(s.eventAt) - l.shown * l.markerFrac;
    l.perCol = l.shown / static_cast<double>(l.cols);
    l.msShown = l.shown / s.sr * 1000;
    return l;
}

void SnapshotView::drawPlotGround(QPainter& p, const Palette& pal, const Layout& l) const {
    Chrome::screen(p, l.plot);
    p.fillRect(QRectF(l.plot.x(), l.plot.y(), l.plot.width(), l.bottom - l.plot.y()), pal.lane);
    p.fillRect(QRectF(std::floor(l.plot.x()), std::floor(l.mid), l.plot.width(), 1), pal.zero);
    // Drawn before the wave, which may cover it; the tabs at both ends mark the event again later.
    p.fillRect(QRectF(std::floor(l.markerX), std::floor(l.top), 1, l.inner), withAlpha(pal.markerUI, 0.45));
}

// Many samples to a column: one min/max bar per column, from the detail
// samples where the column lies within them, else from the overview.
void SnapshotView::drawOverview(QPainter& p, const Palette& pal, const Layout& l) const {
    const Snapshot& s = *snapshot_;
    const std::int64_t count = static_cast<std::int64_t>(s.data.size());
    const double start = static_cast<double>(s.start);
    std::vector<QRectF> bars;
    bars.reserve(static_cast<std::size_t>(l.cols));
    // A bucket size below 2 counts as 1, which also rules out a division by zero.
    const double b = s.wideBucket < 2 ? 1.0 : static_cast<double>(s.wideBucket);
    const auto buckets = static_cast<std::int64_t>(std::min(s.wideLo.size(), s.wideHi.size()));
    for (std::int64_t i = 0; i < l.cols; ++i) {
        const double s0 = l.left + static_cast<double>(i) * l.perCol;
        const double s1 = s0 + l.perCol;
        // Starting from 0 ties each bar to the zero line: samples between 0.2 and 0.5 give a bar
        // from 0 to 0.5.
        float lo = 0, hi = 0;
        // The column must lie wholly inside the detail samples; one that straddles their edge is
        // taken from the overview, or skipped when there is none.
        if (start <= s0 && s1 <= start + l.n) {
            const std::int64_t j0 = std::max<std::int64_t>(static_cast<std::int64_t>(s0 - start), 0);
            // Takes at least one sample per column: offsets 10.4 to 12.9 read samples 10 and 11.
            const std::int64_t j1 = std::min(std::max(static_cast<std::int64_t>(s1 - start), j0 + 1), count);
            for (std::int64_t j = j0; j < j1; ++j) {
                lo = std::min(lo, s.data[static_cast<std::size_t>(j)]);
                hi = std::max(hi, s.data[static_cast<std::size_t>(j)]);
            }
        } else if (l.wide) {
            const double ws = static_cast<double>(s.wideStart);
            const std::int64_t k0 = std::max<std::int64_t>(saturateFloor((s0 - ws) / b), 0);
            // Rounds outwards so that partly covered buckets count: with buckets of 100, offsets
            // 250 to 420 read buckets 2, 3 and 4. Past the last bucket the range is empty and the
            // column stays blank.
            const std::int64_t k1 = std::min(std::max(saturateCeil((s1 - ws) / b), k0 + 1), buckets);
            if (k0 >= k1) continue;
            bool any = false;
            for (std::int64_t k = k0; k < k1; ++k) {
                const float wl = s.wideLo[static_cast<std::size_t>(k)];
                // A NaN low marks a bucket to leave out; a column of nothing but such buckets gets
                // no bar, unlike silence, which draws a flat line.
                if (std::isnan(wl)) continue;
                any = true;
                lo = std::min(lo, wl);
                hi = std::max(hi, s.wideHi[static_cast<std::size_t>(k)]);
            }
            if (!any) continue;
        } else {
            continue;
        }
        const double yLo = l.mid - std::clamp(static_cast<double>(lo), -1.0, 1.0) * l.amp;
        const double yHi = l.mid - std::clamp(static_cast<double>(hi), -1.0, 1.0) * l.amp;
        // At least one pixel high, so silence remains visible.
        bars.emplace_back(l.plot.x() + static_cast<double>(i), std::min(yLo, yHi), 1,
                          std::max(std::abs(yLo - yHi), 1.0));
    }
    fillRects(p, bars, pal.wave);
}

// Few samples to a column: the samples as a line, with a dot on each while they are far apart.
void SnapshotView::drawSamples(QPainter& p, const Palette& pal, const Layout& l) const {
    const Snapshot& s = *snapshot_;
    const std::int64_t count = static_cast<std::int64_t>(s.data.size());
    const double start = static_cast<double>(s.start);
    const std::int64_t i0 = std::max<std::int64_t>(saturateFloor(l.left - start), 0);
    // Reaches past both edges where samples exist, so the line runs to the plot's border instead
    // of stopping at the last sample inside; the clip below cuts off the excess.
    const std::int64_t i1 = std::min(saturateCeil(l.shown + l.left - start) + 1, count);
    if (i0 >= i1) return;
    // The same scale as the event line: the sample at eventAt lies on it.
    std::vector<QPointF> points;
    points.reserve(static_cast<std::size_t>(i1 - i0));
    for (std::int64_t i = i0; i < i1; ++i) {
        const double x = (static_cast<double>(i) + start - l.left) / l.shown * l.plot.width() + l.plot.x();
        const double y = l.mid - std::clamp(static_cast<double>(s.data[static_cast<std::size_t>(i)]), -1.0, 1.0) * l.amp;
        points.emplace_back(x, y);
    }
    p.save();
    p.setClipRect(l.plot);
    p.setPen(QPen(pal.wave, 1));
    p.setBrush(Qt::NoBrush);
    p.drawPolyline(points.data(), static_cast<int>(points.size()));
    if (points.size() <= 299) {
        p.setPen(Qt::NoPen);
        p.setBrush(withAlpha(pal.wave, 0.7));
        for (const QPointF& pt : points) p.drawEllipse(pt, 1.2, 1.2);
    }
    p.restore();
}

void SnapshotView::drawEventTabs(QPainter& p, const Palette& pal, const Layout& l) const {
    p.fillRect(QRectF(l.markerX - 1, l.top, 3, 7), pal.markerUI);
    p.fillRect(QRectF(l.markerX - 1, l.bottom - 7, 3, 7), pal.markerUI);
}

// The time axis under the plot, in milliseconds (seconds when zoomed far out)
// from the event, and the span shown.
void SnapshotView::drawAxis(QPainter& p, const Palette& pal, const Layout& l) const {
    const QRectF& plot = l.plot;
    p.fillRect(QRectF(plot.x(), l.bottom, plot.width(), 14), pal.ruler);

    double step = 1000;
    for (double st : {1.0, 5.0, 20.0, 50.0, 100.0, 250.0, 500.0}) {
        if (l.msShown / st <= 12) {
            step = st;
            break;
        }
    }
    const double rightMs = (1 - l.markerFrac) * l.msShown;
    // The first whole multiple of the step inside the plot. With 100 ms shown, the event at 0.65
    // and a step of 20, k0 is -3 and the ticks run from -60 to 20.
    const double k0 = std::ceil(-l.msShown * l.markerFrac / step);
    const QFont* axisFont = Fonts::mono(8.5);
    // An infinite or NaN start would break the loop's counting, so the ticks are then left out.
    if (std::isfinite(k0) && rightMs > k0 * step) {
        // d = k × step with a whole k, so the event's own tick is exactly 0.
        for (double k = k0; k * step < rightMs; k += 1) {
            const double d = k * step;
            const double x = l.markerX + d / l.msShown * plot.width();
            if (!(plot.left() + 2 < x && x < plot.right() - 2)) continue;
            p.fillRect(QRectF(std::floor(x), std::floor(l.bottom), 1, 3), pal.tick);
            QString label;
            if (step >= 250) {
                // Just enough decimals for the step: 250 ms steps need two, 500 ms steps one,
                // whole seconds none.
                const int decimals = step >= 1000 ? 0 : (step >= 500 ? 1 : 2);
                label = d == 0 ? QStringLiteral("0")
                               : QString::fromStdString(fmtSigned(d / 1000, decimals)) + QStringLiteral(" s");
            } else {
                label = QString::fromStdString(fmtSigned(d, 0));
            }
            drawCentred(p, label, x, l.bottom + 2, axisFont, pal.screenDim);
        }
    }

    QString spanText;
    if (l.msShown >= 1000) {
        spanText = QString::fromStdString(formatC("%.1f s", l.msShown / 1000));
    } else if (l.msShown >= 10) {
        spanText = QString::fromStdString(formatC("%.0f ms", l.msShown));
    } else {
        spanText = QString::fromStdString(formatC("%.1f ms", l.msShown));
    }
    // The hint shows while the zoom is untouched and the overview reaches further; half a sample
    // of slack absorbs rounding.
    if (l.wide && l.shown < l.whole - 0.5 && span_ == 0) spanText += QStringLiteral(" · scroll to zoom out");
    drawRight(p, spanText, plot.right() - 6, l.top + 1, axisFont, pal.screenDim);
}

}  // namespace qv
