#include "interface/lanes_view.h"

#include "interface/fault_colour.h"
#include "findings/c_format.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QGuiApplication>
#include <QImage>
#include <QMouseEvent>
#include <QPainter>
#include <QStyleHints>
#include <QTimer>
#include <QTransform>
#include <QWheelEvent>

#include "analysis/analysis.h"
#include "findings/fault.h"
#include "findings/text.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "saturate.h"

namespace qv {

namespace {

// The kinds that may own a column, most important first; overload and
// format never mark a lane.
constexpr Fault markerPriority[] = {
    Fault::dropout, Fault::gap,   Fault::dead,  Fault::glitch, Fault::clip,    Fault::routing, Fault::bits,
    Fault::noise,   Fault::drift, Fault::level, Fault::dc,     Fault::latency, Fault::polarity,
};
constexpr int markerKinds = static_cast<int>(std::size(markerPriority));

// Most slots one column of one lane reads.
constexpr std::int64_t maxSlotsPerColumn = 513;

std::int64_t roundAway(double x) { return saturateInt64(std::round(x)); }

// Half-open, so a point on a shared edge belongs to one lane only.
bool holds(const QRectF& r, QPointF p) {
    return p.x() >= r.left() && p.x() < r.right() && p.y() >= r.top() && p.y() < r.bottom();
}

// Fills rectangles in one call, after joining neighbours of one row (same
// height, touching edges) into one: marks span many columns.
void fillJoined(QPainter& p, const std::vector<QRectF>& rects, const QColor& colour) {
    if (rects.empty()) return;
    std::vector<QRectF> joined;
    joined.reserve(rects.size());
    for (const QRectF& r : rects) {
        if (!joined.empty()) {
            QRectF& last = joined.back();
            if (last.right() == r.left() && last.top() == r.top() && last.height() == r.height()) {
                last.setRight(r.right());
                continue;
            }
        }
        joined.push_back(r);
    }
    fillRects(p, joined, colour);
}

// The bars of one lane: rectangles one point wide at whole x, rasterised with
// exact vertical coverage into a strip of the lane and put on the screen with
// one image draw. Thousands of one-point rectangles cost the painter far more
// per rectangle than the pixels they cover; this gives the same pixels.
class ColumnStrip {
public:
    // Whether the painter maps points to whole device pixels, so the strip
    // lands exactly; otherwise the bars are filled as rectangles.
    static bool fits(const QPainter& p) {
        const QTransform& t = p.deviceTransform();
        if (t.type() > QTransform::TxScale) return false;
        const qreal dpr = t.m11();
        return dpr >= 1 && dpr == std::floor(dpr) && t.m22() == dpr && t.dx() == std::floor(t.dx()) &&
               t.dy() == std::floor(t.dy());
    }

    // A strip from x0 (whole), cols points wide, over the logical rows y0 … y1.
    void begin(const QPainter& p, double x0, std::int64_t cols, double y0, double y1) {
        dpr_ = static_cast<int>(p.deviceTransform().m11());
        x0_ = x0;
        width_ = static_cast<int>(cols) * dpr_;
        rows_ = 0;
        originY_ = 0;
        if (std::isfinite(y0) && std::isfinite(y1)) {  // bars of a NaN gain stay undrawn
            originY_ = std::floor(y0);
            rows_ = std::max(0, static_cast<int>(std::ceil((y1 - originY_) * dpr_)));
        }
        px_.assign(static_cast<std::size_t>(width_) * static_cast<std::size_t>(rows_), 0);
    }

    // Source-over of one colour, each rectangle covering its pixels by the area it overlaps.
    void fill(const std::vector<QRectF>& rects, const QColor& colour) {
        const QRgb pm = colour.rgba64().premultiplied().toArgb32();
        const std::uint32_t src[4] = {pm & 0xff, (pm >> 8) & 0xff, (pm >> 16) & 0xff, pm >> 24};
        const bool opaque = src[3] == 255;
        for (const QRectF& r : rects) {
            const int c0 = static_cast<int>(std::lround((r.left() - x0_) * dpr_));
            const int c1 = std::min(static_cast<int>(std::lround((r.right() - x0_) * dpr_)), width_);
            const double y0 = std::max((r.top() - originY_) * dpr_, 0.0);
            const double y1 = std::min((r.bottom() - originY_) * dpr_, static_cast<double>(rows_));
            if (c0 < 0 || c0 >= c1 || !(y0 < y1)) continue;
            const int first = static_cast<int>(std::floor(y0));
            const int end = static_cast<int>(std::ceil(y1));
            for (int row = first; row < end; ++row) {
                const double cover = std::min(y1, row + 1.0) - std::max(y0, static_cast<double>(row));
                // Coverage in 1/256 steps.
                const auto c8 = static_cast<std::uint32_t>(cover * 256 + 0.5);
                std::uint32_t* line = px_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
                for (int c = c0; c < c1; ++c) {
                    if (opaque && c8 >= 256) {
                        line[c] = pm;
                        continue;
                    }
                    const std::uint32_t keep = 256 - (src[3] * c8 + 127) / 255;
                    const std::uint32_t d = line[c];
                    std::uint32_t out = 0;
                    for (int i = 0; i < 4; ++i) {
                        const std::uint32_t v = (src[i] * c8 + ((d >> (8 * i)) & 0xff) * keep + 128) >> 8;
                        out |= std::min<std::uint32_t>(v, 255) << (8 * i);
                    }
                    line[c] = out;
                }
            }
        }
    }

    void draw(QPainter& p) const {
        if (rows_ <= 0 || width_ <= 0) return;
        QImage image(reinterpret_cast<const uchar*>(px_.data()), width_, rows_, width_ * 4,
                     QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr_);
        p.drawImage(QPointF(x0_, originY_), image);
    }

private:
    int dpr_ = 1;
    double x0_ = 0;
    double originY_ = 0;
    int width_ = 0;
    int rows_ = 0;
    std::vector<QRgb> px_;
};

}  // namespace

LanesView::LanesView(QWidget* parent) : QWidget(parent) {
    setFocusPolicy(Qt::ClickFocus);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

std::vector<std::int64_t> LanesView::laneList() const {
    if (focus >= 0 && focus < nch) return {focus};
    const std::int64_t n = std::max<std::int64_t>(nch, 1);
    const std::int64_t start = std::max<std::int64_t>(0, std::min(firstLane, n - maxLanes));
    std::vector<std::int64_t> list;
    for (std::int64_t c = start; c < std::min(start + maxLanes, n); ++c) list.push_back(c);
    return list;
}

QRectF LanesView::laneRect(std::int64_t channel) const {
    const auto list = laneList();
    if (list.empty()) return {};
    const double laneH = (height() - ruler) / static_cast<double>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i] == channel) return QRectF(0, static_cast<double>(i) * laneH, width(), laneH);
    }
    return {};
}

void LanesView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void LanesView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const Palette pal = paintGround(p, QRectF(0, 0, W, H));
    const QRectF plot(gutter, 0, std::max(W - gutter, 0.0), H);

    const std::shared_ptr<Analysis> a = analysis.lock();
    if (!a || a->ring.envCap() <= 0 || a->nch <= 0) {
        Chrome::screen(p, plot);
        drawText(p, noDataText, QPointF(72, H * 0.5 - 8), Fonts::ui(12), pal.faint);
        return;
    }
    const Ring& ring = a->ring;

    const auto L = laneList();
    const std::int64_t cols = static_cast<std::int64_t>(W - gutter);
    if (cols < 5 || L.empty()) {
        Chrome::screen(p, plot);
        return;
    }

    // Which level the columns read, and how many of its slots one column spans.
    const double bpc = windowSec * a->sr / static_cast<double>(ring.bucket()) / static_cast<double>(cols);
    const bool coarse = bpc >= static_cast<double>(Ring::COARSE);
    const std::int64_t end = coarse ? ring.envPos() / Ring::COARSE : ring.envPos();
    const double step = coarse ? bpc / static_cast<double>(Ring::COARSE) : bpc;
    const std::int64_t cap = coarse ? ring.coarseCap() : ring.envCap();
    const std::int64_t oldest = end - cap + 2;
    // A span that is not a positive number shows no columns rather than slots from the future.
    const bool columns = std::isfinite(step) && step > 0;

    const std::int64_t count = static_cast<std::int64_t>(L.size());
    const double laneH = (H - ruler) / static_cast<double>(count);
    const double half = 0.5 * laneH;
    const double amp = half - 2;
    const double marker = std::min(std::max(0.12 * laneH, 1.0), 3.0);

    // The slot span of every column is the same for every lane.
    std::vector<std::int64_t> colStarts(static_cast<std::size_t>(cols));
    std::vector<std::int64_t> colEnds(static_cast<std::size_t>(cols));
    if (columns) {
        for (std::int64_t i = 0; i < cols; ++i) {
            const std::int64_t colEnd = end - roundAway(static_cast<double>(cols - i - 1) * step);
            std::int64_t colStart = end - roundAway(static_cast<double>(cols - i) * step);
            if (colStart >= colEnd) colStart = colEnd - 1;
            colStarts[static_cast<std::size_t>(i)] = colStart;
            colEnds[static_cast<std::size_t>(i)] = colEnd;
        }
    }

    std::optional<ColumnStrip> strip;
    if (ColumnStrip::fits(p)) strip.emplace();
    std::vector<QRectF> bars;
    std::vector<QRectF> rmsBars;
    std::vector<QRectF> marks[markerKinds];
    bars.reserve(static_cast<std::size_t>(cols));
    rmsBars.reserve(static_cast<std::size_t>(cols));

    const auto labelColour = [&](std::int64_t countHere, const Reading& r) {
        if (countHere >= 1) return pal.badUi;
        return r.active ? pal.text : pal.faint;
    };

    for (std::int64_t m = 0; m < count; ++m) {
        const std::int64_t ch = L[static_cast<std::size_t>(m)];
        const double top = static_cast<double>(m) * laneH;
        const double mid = top + half;

        p.fillRect(QRectF(gutter, top, W - gutter, laneH), (m % 2 == 0) ? pal.lane : pal.laneAlt);
        p.fillRect(QRectF(gutter, std::floor(mid), W - gutter, 1), pal.zero);

        bars.clear();
        rmsBars.clear();
        for (auto& list : marks) list.clear();

        for (std::int64_t i = 0; columns && i < cols; ++i) {
            const std::int64_t colEnd = colEnds[static_cast<std::size_t>(i)];
            if (colEnd <= oldest) continue;
            const double x = gutter + static_cast<double>(i);
            float lo = 0, hi = 0, rms = 0;
            std::uint16_t flags = 0;
            std::int64_t a0 = std::max(colStarts[static_cast<std::size_t>(i)], oldest);
            const std::int64_t stop = std::min(colEnd, a0 + maxSlotsPerColumn);
            for (; a0 < stop; ++a0) {
                const Ring::Entry e = coarse ? ring.coarse(ch, a0) : ring.env(ch, a0);
                lo = std::min(lo, e.lo);
                hi = std::max(hi, e.hi);
                rms = std::max(rms, e.rms);
                flags = static_cast<std::uint16_t>(flags | e.flags);
            }
            const double yLo = mid - std::clamp(gain * lo, -1.0, 1.0) * amp;
            const double yHi = mid - std::clamp(gain * hi, -1.0, 1.0) * amp;
            bars.emplace_back(x, std::min(yLo, yHi), 1, std::max(std::abs(yLo - yHi), 1.0));
            if (laneH >= 22 && rms > 0) {
                const double r = std::min(static_cast<double>(rms) * gain, 1.0) * amp;
                rmsBars.emplace_back(x, mid - r, 1, std::max(2 * r, 1.0));
            }
            if (flags != 0) {
                for (int k = 0; k < markerKinds; ++k) {
                    if (flags & (1u << rawValue(markerPriority[k]))) {
                        marks[k].emplace_back(x, top, 1, laneH);
                        break;
                    }
                }
            }
        }

        const Reading reading = a->reading(ch);
        const QColor barColour = reading.clipping ? pal.bad : pal.wave;
        if (strip && !bars.empty()) {
            double y0 = bars.front().top(), y1 = bars.front().bottom();
            for (const auto* list : {&bars, &rmsBars}) {
                for (const QRectF& r : *list) {
                    y0 = std::min(y0, r.top());
                    y1 = std::max(y1, r.bottom());
                }
            }
            strip->begin(p, gutter, cols, y0, y1);
            strip->fill(bars, barColour);
            strip->fill(rmsBars, pal.waveDim);
            strip->draw(p);
        } else {
            fillJoined(p, bars, barColour);
            fillJoined(p, rmsBars, pal.waveDim);
        }
        for (int k = 0; k < markerKinds; ++k) {
            if (marks[k].empty()) continue;
            const QColor colour = faultColour(pal, markerPriority[k]);
            fillJoined(p, marks[k], withAlpha(colour, 0.16));
            std::vector<QRectF> ticks;
            ticks.reserve(marks[k].size() * 2);
            for (const QRectF& r : marks[k]) ticks.emplace_back(r.x(), top, r.width(), marker);
            for (const QRectF& r : marks[k]) ticks.emplace_back(r.x(), top + laneH - marker, r.width(), marker);
            fillJoined(p, ticks, colour);
        }

        // Gutter.
        p.fillRect(QRectF(0, top, gutter, laneH), pal.ground);
        const std::int64_t faults = faultsPerChannel[static_cast<std::size_t>(std::min(MAXCH - 1, ch))];
        const QColor colour = labelColour(faults, reading);
        if (laneH >= 11) {
            const double y = top + std::max((laneH - 12) * 0.5, 0.0);
            drawText(p, QString::fromStdString(formatC("%02d", static_cast<int>(ch + 1))), QPointF(6, y),
                     Fonts::mono(10, faults > 0), colour);
            if (laneH >= 22) {
                QString level = QStringLiteral("–");
                if (reading.active) {
                    level = QString::fromStdString(formatC("%.1f", reading.hasLevel() ? reading.level : dB(reading.rms)));
                }
                drawRight(p, level, 54, y, Fonts::mono(9), reading.clipping ? pal.bad : pal.dim);
            }
        } else if (faults > 0) {
            p.fillRect(QRectF(4, top + 1, 3, std::max(laneH - 2, 1.0)), pal.bad);
        }

        p.fillRect(QRectF(gutter, std::floor(top + laneH - 1), W - gutter, 1), pal.grid);
    }

    if (laneH < 11) {
        const std::int64_t k = std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(12 / std::max(laneH, 1.0))));
        for (std::int64_t m = 0; m < count; ++m) {
            const std::int64_t ch = L[static_cast<std::size_t>(m)];
            if (ch % k != 0) continue;
            const std::int64_t faults = faultsPerChannel[static_cast<std::size_t>(std::min(MAXCH - 1, ch))];
            drawText(p, QString::fromStdString(formatC("%02d", static_cast<int>(ch + 1))),
                     QPointF(6, static_cast<double>(m) * laneH - 1), Fonts::mono(9, faults > 0),
                     labelColour(faults, a->reading(ch)));
        }
    }

    if (focus < 0 && nch > maxLanes) {
        const double trackH = H - ruler;
        const double thumbY = static_cast<double>(L[0]) * trackH / static_cast<double>(nch);
        const double thumbH = std::max(static_cast<double>(count) * trackH / static_cast<double>(nch), 12.0);
        p.fillRect(QRectF(57, 0, 2, trackH), pal.grid);
        p.fillRect(QRectF(57, std::min(trackH - thumbH, thumbY), 2, thumbH), pal.dim);
    }

    p.fillRect(QRectF(std::floor(W - 2), 0, 1, H - ruler), pal.faint);
    drawRuler(p, pal, W, H);
    Chrome::screenRim(p, plot);
}

void LanesView::drawRuler(QPainter& p, const Palette& pal, double W, double H) {
    const double rulerTop = H - ruler;
    p.fillRect(QRectF(gutter, rulerTop, W - gutter, ruler), pal.ruler);
    p.fillRect(QRectF(gutter, std::floor(rulerTop), W - gutter, 1), pal.grid);

    if (!(windowSec >= 0) || !std::isfinite(windowSec)) return;
    double step = 30;
    for (double s : {0.1, 0.2, 0.5, 1.0, 2.0, 5.0, 10.0, 15.0, 30.0}) {
        if (windowSec / s <= 12) {
            step = s;
            break;
        }
    }
    // t = k × step with a whole k: repeated addition drifts below windowSec
    // and would draw a tick on the gutter's edge.
    const double eps = step * 1e-6;
    const std::int64_t most = std::max<std::int64_t>(static_cast<std::int64_t>(W), 1);
    const QFont* font = Fonts::mono(9);
    for (std::int64_t k = 0; k <= most; ++k) {
        const double t = static_cast<double>(k) * step;
        if (t > windowSec + eps) break;
        if (t >= windowSec - eps) break;  // the left edge itself: x = 60, never drawn
        const double x = W - t / windowSec * (W - gutter);
        if (!(x > gutter)) continue;
        p.fillRect(QRectF(std::floor(x), std::floor(rulerTop + 1), 1, 4), pal.tick);
        if (k == 0) {
            drawRight(p, QStringLiteral("now"), W - 4, rulerTop + 3, font, pal.screenDim);
        } else {
            drawCentred(p, QString::fromStdString(formatC(t < 1 ? "-%.1f" : "-%.0f", t)), x, rulerTop + 3, font, pal.screenDim);
        }
    }
}

void LanesView::wheelEvent(QWheelEvent* event) {
    if (!(focus < 0 && nch > maxLanes)) {
        event->ignore();
        return;
    }
    event->accept();
    double delta = 0;
    if (!event->pixelDelta().isNull()) {
        delta = -static_cast<double>(event->pixelDelta().y()) / 18;
    } else {
        delta = -2 * (static_cast<double>(event->angleDelta().y()) / 120);
    }
    scrollRest += delta;
    const double whole = std::trunc(scrollRest);
    if (whole == 0) return;
    scrollRest -= whole;
    std::int64_t target = std::min(firstLane + static_cast<std::int64_t>(whole), nch - maxLanes);
    if (target < 0) {
        if (firstLane == 0) return;
        target = 0;
    }
    if (target == firstLane) return;
    firstLane = target;
    update();
}

void LanesView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mousePressEvent(event);
        return;
    }
    ++clickGeneration;
    const std::uint64_t generation = clickGeneration;
    const QPointF at = event->position();
    // The view is the timer's context: the click dies with the view.
    QTimer::singleShot(QGuiApplication::styleHints()->mouseDoubleClickInterval(), this, [this, generation, at] {
        if (generation == clickGeneration) runClick(at);
    });
}

void LanesView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) {
        QWidget::mouseDoubleClickEvent(event);
        return;
    }
    ++clickGeneration;  // cancels the single click of the first press
    const QPointF at = event->position();
    const auto L = laneList();
    if (L.empty()) return;
    const double laneH = (height() - ruler) / static_cast<double>(L.size());
    for (std::int64_t ch : L) {
        const QRectF lane(0, laneRect(ch).y(), width(), laneH);
        if (holds(lane, at)) {
            if (onFocus) onFocus(ch == focus ? -1 : ch);
            return;
        }
    }
}

void LanesView::runClick(QPointF at) {
    const std::shared_ptr<Analysis> a = analysis.lock();
    if (!a || a->ring.envCap() <= 0 || at.x() <= gutter) return;
    const Ring& ring = a->ring;
    const double w = width() - gutter;
    const std::int64_t back = roundAway(windowSec * a->sr / static_cast<double>(ring.bucket()) / std::max(w, 1.0) *
                                        (w - (at.x() - gutter)));
    const std::int64_t index = ring.envPos() - back;
    std::int64_t channel = 0;
    for (std::int64_t ch : laneList()) {
        if (holds(laneRect(ch), at)) channel = ch;
    }
    std::int64_t sample = 0;
    if (__builtin_mul_overflow(index, ring.bucket(), &sample)) {
        sample = index < 0 ? INT64_MIN : INT64_MAX;  // only for absurd spans
    }
    if (onClickTime) onClickTime(sample, channel);
}

}  // namespace qv
