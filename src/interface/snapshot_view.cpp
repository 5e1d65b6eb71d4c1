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

std::int64_t saturateFloor(double x) { return saturateInt64(std::floor(x)); }
std::int64_t saturateCeil(double x) { return saturateInt64(std::ceil(x)); }

const QString emptyMessage = QStringLiteral("pick an entry in the log, or click in the last second of the waveform");

}  // namespace

SnapshotView::SnapshotView(QWidget* parent) : QWidget(parent) { setAttribute(Qt::WA_OpaquePaintEvent); }

void SnapshotView::setSnapshot(std::optional<Snapshot> next) {
    const std::optional<Snapshot> old = std::move(snapshot_);
    snapshot_ = std::move(next);
    if (!old && !snapshot_) {
        setToolTip(QString());
        return;
    }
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
    const auto n = static_cast<double>(snapshot_->data.size());
    if (!snapshot_->wideLo.empty()) return std::max(n, Snapshot::wideSeconds * snapshot_->sr);
    return n;
}

void SnapshotView::zoom(double factor) {
    if (!snapshot_ || snapshot_->data.empty()) return;
    const auto n = static_cast<double>(snapshot_->data.size());
    const double most = maxSpan();
    const double least = std::min(std::max(0.002 * snapshot_->sr, 16.0), most);
    const double current = span_ > 0 ? span_ : n;
    const double next = std::max(std::min(factor * current, most), least);
    if (next != span_) {
        span_ = next;
        update();
    }
}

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
        dy = static_cast<double>(event->angleDelta().y()) / 120 * 8;
    }
    if (dy != 0) zoom(std::exp(-0.02 * dy));
}

bool SnapshotView::event(QEvent* e) {
    if (e->type() == QEvent::NativeGesture) {
        const auto* g = static_cast<QNativeGestureEvent*>(e);
        if (g->gestureType() == Qt::ZoomNativeGesture) {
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

void SnapshotView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const Palette pal = paintGround(p, QRectF(0, 0, W, H), &Palette::floor);
    const double head = Chrome::sectionHead;

    const bool hasData = snapshot_ && !snapshot_->data.empty();
    const QString shownTitle = title.isEmpty() ? QStringLiteral("Snapshot") : title;
    const QRectF content = Chrome::section(p, QRectF(0, 0, W, H), shownTitle, title.isEmpty() ? pal.dim : pal.text,
                                           hasData ? subtitle : QString(), std::nullopt, Fonts::meta(10));

    if (!hasData) {
        QFont captionFont;
        if (const QFont* f = Fonts::caption(10)) {
            captionFont = *f;
        } else {
            captionFont = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
            captionFont.setPixelSize(10);
        }
        const double captionW = textWidth(Palette::caption(shownTitle), kerned(captionFont, Palette::titleKern));
        const double headY = head * 0.5 - 0.5 * lineHeight(Fonts::meta(10));
        const auto inHead = [&](const QString& text, const QFont* font, const QColor& colour) {
            const double avail = W - captionW - 36;
            if (font && avail > 8) drawTruncated(p, text, QRectF(captionW + 26, headY, avail, 1.6 * 10), *font, colour);
        };
        if (!title.isEmpty()) {
            inHead(subtitle, Fonts::meta(10), pal.dim);
        } else if (content.height() < 30) {
            inHead(emptyMessage, Fonts::ui(10), pal.faint);
        } else {
            drawText(p, emptyMessage, QPointF(12, content.center().y() - 6), Fonts::ui(11), pal.faint);
        }
        return;
    }

    const Snapshot& s = *snapshot_;
    const auto n = static_cast<double>(s.data.size());
    const std::int64_t count = static_cast<std::int64_t>(s.data.size());
    const QRectF plot(6, head + 5, W - 12, H - head - 11);
    const double top = plot.top() + 3;
    const double bottom = plot.bottom() - 14;
    const double inner = bottom - top;
    if (!(inner > 10 && plot.width() > 40)) return;

    Chrome::screen(p, plot);
    p.fillRect(QRectF(plot.x(), plot.y(), plot.width(), bottom - plot.y()), pal.lane);
    const double mid = top + 0.5 * inner;
    p.fillRect(QRectF(std::floor(plot.x()), std::floor(mid), plot.width(), 1), pal.zero);

    const double shown = span_ > 0 ? span_ : n;
    const double eventFrac = static_cast<double>(s.eventAt - s.start) / n;
    const bool wide = !s.wideLo.empty();
    const double whole = std::max(n, Snapshot::wideSeconds * s.sr);
    double slide = 0;
    if (wide && shown > n) slide = n < whole ? std::min((shown - n) / (whole - n), 1.0) : 0;
    const double markerFrac = eventFrac + (0.5 - eventFrac) * slide;
    const double markerX = plot.x() + plot.width() * markerFrac;

    p.fillRect(QRectF(std::floor(markerX), std::floor(top), 1, inner), withAlpha(pal.markerUI, 0.45));

    const auto cols = static_cast<std::int64_t>(plot.width());
    const double left = static_cast<double>(s.eventAt) - shown * markerFrac;
    const double perCol = shown / static_cast<double>(cols);
    const double amp = 0.5 * inner - 2;
    const double start = static_cast<double>(s.start);

    if (perCol > 2) {
        std::vector<QRectF> bars;
        bars.reserve(static_cast<std::size_t>(cols));
        const double b = s.wideBucket < 2 ? 1.0 : static_cast<double>(s.wideBucket);
        const auto buckets = static_cast<std::int64_t>(std::min(s.wideLo.size(), s.wideHi.size()));
        for (std::int64_t i = 0; i < cols; ++i) {
            const double s0 = left + static_cast<double>(i) * perCol;
            const double s1 = s0 + perCol;
            float lo = 0, hi = 0;
            if (start <= s0 && s1 <= start + n) {
                const std::int64_t j0 = std::max<std::int64_t>(static_cast<std::int64_t>(s0 - start), 0);
                const std::int64_t j1 =
                    std::min(std::max(static_cast<std::int64_t>(s1 - start), j0 + 1), count);
                for (std::int64_t j = j0; j < j1; ++j) {
                    lo = std::min(lo, s.data[static_cast<std::size_t>(j)]);
                    hi = std::max(hi, s.data[static_cast<std::size_t>(j)]);
                }
            } else if (wide) {
                const double ws = static_cast<double>(s.wideStart);
                const std::int64_t k0 = std::max<std::int64_t>(saturateFloor((s0 - ws) / b), 0);
                const std::int64_t k1 = std::min(std::max(saturateCeil((s1 - ws) / b), k0 + 1), buckets);
                if (k0 >= k1) continue;
                bool any = false;
                for (std::int64_t k = k0; k < k1; ++k) {
                    const float wl = s.wideLo[static_cast<std::size_t>(k)];
                    if (std::isnan(wl)) continue;
                    any = true;
                    lo = std::min(lo, wl);
                    hi = std::max(hi, s.wideHi[static_cast<std::size_t>(k)]);
                }
                if (!any) continue;
            } else {
                continue;
            }
            const double yLo = mid - std::clamp(static_cast<double>(lo), -1.0, 1.0) * amp;
            const double yHi = mid - std::clamp(static_cast<double>(hi), -1.0, 1.0) * amp;
            bars.emplace_back(plot.x() + static_cast<double>(i), std::min(yLo, yHi), 1,
                              std::max(std::abs(yLo - yHi), 1.0));
        }
        fillRects(p, bars, pal.wave);
    } else {
        const std::int64_t i0 = std::max<std::int64_t>(saturateFloor(left - start), 0);
        const std::int64_t i1 = std::min(saturateCeil(shown + left - start) + 1, count);
        if (i0 < i1) {
            // The same scale as the event line: the sample at eventAt lies on it.
            std::vector<QPointF> points;
            points.reserve(static_cast<std::size_t>(i1 - i0));
            for (std::int64_t i = i0; i < i1; ++i) {
                const double x = (static_cast<double>(i) + start - left) / shown * plot.width() + plot.x();
                const double y =
                    mid - std::clamp(static_cast<double>(s.data[static_cast<std::size_t>(i)]), -1.0, 1.0) * amp;
                points.emplace_back(x, y);
            }
            p.save();
            p.setClipRect(plot);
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
    }

    p.fillRect(QRectF(markerX - 1, top, 3, 7), pal.markerUI);
    p.fillRect(QRectF(markerX - 1, bottom - 7, 3, 7), pal.markerUI);
    p.fillRect(QRectF(plot.x(), bottom, plot.width(), 14), pal.ruler);

    const double msShown = shown / s.sr * 1000;
    double step = 1000;
    for (double st : {1.0, 5.0, 20.0, 50.0, 100.0, 250.0, 500.0}) {
        if (msShown / st <= 12) {
            step = st;
            break;
        }
    }
    const double rightMs = (1 - markerFrac) * msShown;
    const double k0 = std::ceil(-msShown * markerFrac / step);
    const QFont* axisFont = Fonts::mono(8.5);
    if (std::isfinite(k0) && rightMs > k0 * step) {
        // d = k × step with a whole k, so the event's own tick is exactly 0.
        for (double k = k0; k * step < rightMs; k += 1) {
            const double d = k * step;
            const double x = markerX + d / msShown * plot.width();
            if (!(plot.left() + 2 < x && x < plot.right() - 2)) continue;
            p.fillRect(QRectF(std::floor(x), std::floor(bottom), 1, 3), pal.tick);
            QString label;
            if (step >= 250) {
                const int decimals = step >= 1000 ? 0 : (step >= 500 ? 1 : 2);
                label = d == 0 ? QStringLiteral("0")
                               : QString::fromStdString(fmtSigned(d / 1000, decimals)) + QStringLiteral(" s");
            } else {
                label = QString::fromStdString(fmtSigned(d, 0));
            }
            drawCentred(p, label, x, bottom + 2, axisFont, pal.screenDim);
        }
    }

    QString spanText;
    if (msShown >= 1000) {
        spanText = QString::fromStdString(formatC("%.1f s", msShown / 1000));
    } else if (msShown >= 10) {
        spanText = QString::fromStdString(formatC("%.0f ms", msShown));
    } else {
        spanText = QString::fromStdString(formatC("%.1f ms", msShown));
    }
    if (wide && shown < whole - 0.5 && span_ == 0) spanText += QStringLiteral(" · scroll to zoom out");
    drawRight(p, spanText, plot.right() - 6, top + 1, axisFont, pal.screenDim);

    Chrome::screenRim(p, plot);
}

}  // namespace qv
