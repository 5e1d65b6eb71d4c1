#include "interface/lanes_view.h"

#include "interface/fault_colour.h"
#include "findings/c_format.h"

#include <algorithm>
#include <bit>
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
#include "interface/layer_cache.h"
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

// A column's envelope over its slots: the lowest low, the highest high and
// RMS (none below 0), and every flag.
Ring::Entry envelope(const Ring::Entry* e, std::int64_t n) {
    Ring::Entry out;
    for (std::int64_t k = 0; k < n; ++k) {
        out.lo = std::min(out.lo, e[k].lo);
        out.hi = std::max(out.hi, e[k].hi);
        out.rms = std::max(out.rms, e[k].rms);
        out.flags = static_cast<std::uint16_t>(out.flags | e[k].flags);
    }
    return out;
}

// One bar of a lane: a column of the plot and the bar's extent in points.
struct Bar {
    std::int64_t col = 0;
    double top = 0;
    double height = 0;
    double bottom() const { return top + height; }
    QRectF rect(double x0) const { return QRectF(x0 + static_cast<double>(col), top, 1, height); }
};

// The bars of one lane: rectangles one point wide at whole x, rasterised with
// exact vertical coverage into a strip of the lane and put on the screen with
// one image draw. Thousands of one-point rectangles cost the painter far more
// per rectangle than the pixels they cover; this gives the same pixels. Only
// for a painter on wholePixels().
class ColumnStrip {
public:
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

    // Source-over of one colour, each bar covering its pixels by the area it overlaps.
    void fill(const std::vector<Bar>& bars, const QColor& colour) {
        const QRgb pm = colour.rgba64().premultiplied().toArgb32();
        const bool opaque = qAlpha(pm) == 255;
        for (const Bar& bar : bars) {
            const int c0 = static_cast<int>(bar.col) * dpr_;
            const int c1 = std::min(c0 + dpr_, width_);
            const double y0 = std::max((bar.top - originY_) * dpr_, 0.0);
            const double y1 = std::min((bar.bottom() - originY_) * dpr_, static_cast<double>(rows_));
            if (c0 < 0 || c0 >= c1 || !(y0 < y1)) continue;
            const int first = static_cast<int>(std::floor(y0));
            const int end = static_cast<int>(std::ceil(y1));
            // Rows strictly between the first and the last are covered whole.
            cover(first, c0, c1, pm, opaque, std::min(y1, first + 1.0) - y0);
            for (int row = first + 1; row < end - 1; ++row) cover(row, c0, c1, pm, opaque, 1);
            if (end - 1 > first) cover(end - 1, c0, c1, pm, opaque, y1 - (end - 1));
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
    // One row of a bar, covered by the fraction `part` of its height.
    void cover(int row, int c0, int c1, QRgb pm, bool opaque, double part) {
        // Coverage in 1/256 steps.
        const auto c8 = static_cast<std::uint32_t>(part * 256 + 0.5);
        std::uint32_t* line = px_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(width_);
        if (opaque && c8 >= 256) {
            std::fill(line + c0, line + c1, pm);
            return;
        }
        // Per component (src·c8 + dst·keep + 128) / 256, two components to a
        // word: no sum passes 65535, so none carries into its neighbour.
        const std::uint32_t keep = 256 - (qAlpha(pm) * c8 + 127) / 255;
        const std::uint32_t srcRB = (pm & 0x00ff00ffu) * c8;
        const std::uint32_t srcAG = ((pm >> 8) & 0x00ff00ffu) * c8;
        for (int c = c0; c < c1; ++c) {
            const std::uint32_t d = line[c];
            const std::uint32_t rb = ((srcRB + (d & 0x00ff00ffu) * keep + 0x00800080u) >> 8) & 0x00ff00ffu;
            const std::uint32_t ag = (srcAG + ((d >> 8) & 0x00ff00ffu) * keep + 0x00800080u) & 0xff00ff00u;
            line[c] = rb | ag;
        }
    }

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

// Where everything goes at the current size, and which ring slots each
// column reads: the same for every lane.
struct LanesView::Layout {
    double W = 0, H = 0;
    QRectF plot;
    std::vector<std::int64_t> lanes;
    std::int64_t count = 0;  // lanes shown
    std::int64_t cols = 0;   // columns of the plot, one point each
    double laneH = 0, half = 0, amp = 0;
    double marker = 0;  // height of a mark's ticks
    // Whether the columns read the coarse level; none are read when the
    // span of a column is not a positive number.
    bool coarse = false;
    bool columns = false;
    std::int64_t end = 0;     // the newest slot's index + 1
    double step = 0;          // slots to a column
    std::int64_t oldest = 0;  // the oldest slot a column reads
    std::vector<std::int64_t> colStarts, colEnds;

    double top(std::int64_t m) const { return static_cast<double>(m) * laneH; }
    // The slots column i reads: from its start (or the oldest slot) on, at most maxSlotsPerColumn.
    std::int64_t firstOf(std::int64_t i) const { return std::max(colStarts[static_cast<std::size_t>(i)], oldest); }
    std::int64_t stopOf(std::int64_t i) const {
        return std::min(colEnds[static_cast<std::size_t>(i)], firstOf(i) + maxSlotsPerColumn);
    }
};

void LanesView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const std::shared_ptr<Analysis> a = analysis.lock();
    const QRectF plot(gutter, 0, std::max(W - gutter, 0.0), H);
    if (!a || a->ring.envCap() <= 0 || a->nch <= 0) {
        const Palette pal = paintGround(p, QRectF(0, 0, W, H));
        Chrome::screen(p, plot);
        drawText(p, noDataText, QPointF(72, H * 0.5 - 8), Fonts::ui(12), pal.faint);
        return;
    }
    const auto L = laneList();
    if (static_cast<std::int64_t>(W - gutter) < 5 || L.empty()) {
        paintGround(p, QRectF(0, 0, W, H));
        Chrome::screen(p, plot);
        return;
    }

    const Layout l = layout(*a, L);
    const Palette pal = Theme::current();
    p.setRenderHint(QPainter::Antialiasing);
    // The ground, the lanes and the ruler come from a cached image. Low lanes
    // put labels where the image would hide their order, so they draw it all.
    const bool layered = takesLayers(p) && l.laneH >= 11;
    if (layered) {
        backdrop_.draw(p, size(), BackdropKey(l.count, windowSec, pal.name),
                       [&](QPainter& on) { drawBackdrop(on, pal, l); });
    } else {
        p.fillRect(QRectF(0, 0, W, H), pal.ground);
    }
    for (std::int64_t m = 0; m < l.count; ++m) drawLane(p, pal, *a, l, m, layered);
    if (l.laneH < 11) drawSparseLabels(p, *a, l);
    drawScrollBar(p, pal, l);
    p.fillRect(QRectF(std::floor(W - 2), 0, 1, H - ruler), pal.faint);
    if (!layered) drawRuler(p, pal, W, H);
    Chrome::screenRim(p, l.plot);
}

LanesView::Layout LanesView::layout(const Analysis& a, std::vector<std::int64_t> lanes) const {
    Layout l;
    l.W = width();
    l.H = height();
    l.plot = QRectF(gutter, 0, std::max(l.W - gutter, 0.0), l.H);
    l.lanes = std::move(lanes);
    l.count = static_cast<std::int64_t>(l.lanes.size());
    l.cols = static_cast<std::int64_t>(l.W - gutter);
    l.laneH = (l.H - ruler) / static_cast<double>(l.count);
    l.half = 0.5 * l.laneH;
    l.amp = l.half - 2;
    l.marker = std::min(std::max(0.12 * l.laneH, 1.0), 3.0);

    // Which level the columns read, and how many of its slots one column spans.
    const Ring& ring = a.ring;
    const double bpc = windowSec * a.sr / static_cast<double>(ring.bucket()) / static_cast<double>(l.cols);
    l.coarse = bpc >= static_cast<double>(Ring::COARSE);
    l.end = l.coarse ? ring.envPos() / Ring::COARSE : ring.envPos();
    l.step = l.coarse ? bpc / static_cast<double>(Ring::COARSE) : bpc;
    const std::int64_t cap = l.coarse ? ring.coarseCap() : ring.envCap();
    const std::int64_t end = l.end;
    const double step = l.step;
    l.oldest = end - cap + 2;
    // A span that is not a positive number shows no columns rather than slots from the future.
    l.columns = std::isfinite(step) && step > 0;

    l.colStarts.assign(static_cast<std::size_t>(l.cols), 0);
    l.colEnds.assign(static_cast<std::size_t>(l.cols), 0);
    if (l.columns) {
        for (std::int64_t i = 0; i < l.cols; ++i) {
            const std::int64_t colEnd = end - roundAway(static_cast<double>(l.cols - i - 1) * step);
            std::int64_t colStart = end - roundAway(static_cast<double>(l.cols - i) * step);
            if (colStart >= colEnd) colStart = colEnd - 1;
            l.colStarts[static_cast<std::size_t>(i)] = colStart;
            l.colEnds[static_cast<std::size_t>(i)] = colEnd;
        }
    }
    return l;
}

// The lanes' device rows that no other lane touches take their ground from
// the image; a row two lanes share is drawn in place, in the lanes' order.
void LanesView::drawBackdrop(QPainter& p, const Palette& pal, const Layout& l) const {
    p.fillRect(QRectF(0, 0, l.W, l.H), pal.ground);
    const double dpr = p.deviceTransform().m11();
    for (std::int64_t m = 0; m < l.count; ++m) {
        const double y0 = std::ceil(l.top(m) * dpr) / dpr;
        const double y1 = std::floor((l.top(m) + l.laneH) * dpr) / dpr;
        if (!(y0 < y1)) continue;
        p.setClipRect(QRectF(0, y0, l.W, y1 - y0));
        drawLaneGround(p, pal, l, m);
    }
    p.setClipping(false);
    drawRuler(p, pal, l.W, l.H);
}

void LanesView::drawLaneGround(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m) const {
    const double top = l.top(m);
    p.fillRect(QRectF(gutter, top, l.W - gutter, l.laneH), (m % 2 == 0) ? pal.lane : pal.laneAlt);
    p.fillRect(QRectF(gutter, std::floor(top + l.half), l.W - gutter, 1), pal.zero);
}

// The rows of a lane's edges that it shares with its neighbours (none when
// the edge lies on whole device pixels).
void LanesView::drawLaneEdges(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m) const {
    const double dpr = p.deviceTransform().m11();
    for (const double y : {l.top(m), l.top(m) + l.laneH}) {
        const double from = std::floor(y * dpr) / dpr;
        const double to = std::ceil(y * dpr) / dpr;
        if (!(from < to)) continue;
        p.save();
        p.setClipRect(QRectF(0, from, l.W, to - from), Qt::IntersectClip);
        drawLaneGround(p, pal, l, m);
        p.restore();
    }
}

void LanesView::drawLane(QPainter& p, const Palette& pal, const Analysis& a, const Layout& l, std::int64_t m,
                         bool layered) {
    const std::int64_t ch = l.lanes[static_cast<std::size_t>(m)];
    if (layered) {
        drawLaneEdges(p, pal, l, m);
    } else {
        drawLaneGround(p, pal, l, m);
    }
    const Reading reading = a.reading(ch);
    drawWave(p, pal, a, l, m, reading.clipping ? pal.bad : pal.wave);
    drawGutter(p, pal, l, m, reading);
    p.fillRect(QRectF(gutter, std::floor(l.top(m) + l.laneH - 1), l.W - gutter, 1), pal.grid);
}

// What a lane's wave was last drawn from, and what it drew: while its slots
// and all else it depends on stay the same, it is drawn again as it was.
struct LanesView::Wave {
    struct Key {
        std::int64_t channel = 0, from = 0;
        bool coarse = false;
        std::int64_t end = 0;
        double step = 0;
        std::int64_t oldest = 0, cols = 0;
        double gain = 0, top = 0, laneH = 0, width = 0;
        QRgb bar = 0;
        int dpr = 0;  // 0: no strip
        QString palette;
        bool operator==(const Key&) const = default;
    };
    std::optional<Key> key;
    std::vector<Ring::Entry> drawn;  // the slots it was drawn from
    std::vector<Ring::Entry> read;   // those of this draw
    std::vector<Bar> bars, rmsBars;
    std::vector<QRectF> marks[markerKinds];
    std::optional<ColumnStrip> strip;
};

LanesView::~LanesView() = default;

namespace {

// Bit for bit, so that a NaN equals itself; a block at a time without a branch per slot.
bool sameSlots(const std::vector<Ring::Entry>& a, const std::vector<Ring::Entry>& b) {
    if (a.size() != b.size()) return false;
    const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
    constexpr std::size_t block = 256;
    for (std::size_t k = 0; k < a.size(); k += block) {
        std::uint32_t differ = 0;
        for (std::size_t j = k; j < std::min(a.size(), k + block); ++j) {
            const Ring::Entry& x = a[j];
            const Ring::Entry& y = b[j];
            differ |= (bits(x.lo) ^ bits(y.lo)) | (bits(x.hi) ^ bits(y.hi)) | (bits(x.rms) ^ bits(y.rms)) |
                      static_cast<std::uint32_t>(x.flags ^ y.flags);
        }
        if (differ != 0) return false;
    }
    return true;
}

}  // namespace

// The column bars of a lane's envelope and RMS, and its marks.
void LanesView::drawWave(QPainter& p, const Palette& pal, const Analysis& a, const Layout& l, std::int64_t m,
                         const QColor& barColour) {
    if (waves_.size() < static_cast<std::size_t>(l.count)) waves_.resize(static_cast<std::size_t>(l.count));
    Wave& w = waves_[static_cast<std::size_t>(m)];
    const std::int64_t ch = l.lanes[static_cast<std::size_t>(m)];
    const std::int64_t from = readSlots(a.ring, l, ch, w.read);
    const int dpr = wholePixels(p) ? static_cast<int>(p.deviceTransform().m11()) : 0;
    const Wave::Key key{ch, from, l.coarse, l.end, l.step, l.oldest, l.cols, gain, l.top(m), l.laneH, l.W,
                        barColour.rgba(), dpr, pal.name};
    const bool same = w.key && *w.key == key && sameSlots(w.drawn, w.read);
    std::swap(w.drawn, w.read);
    if (!same) {
        w.key = key;
        traceWave(l, m, from, w);
        w.strip.reset();
        if (dpr > 0 && !w.bars.empty()) {
            double y0 = w.bars.front().top, y1 = w.bars.front().bottom();
            for (const auto* list : {&w.bars, &w.rmsBars}) {
                for (const Bar& b : *list) {
                    y0 = std::min(y0, b.top);
                    y1 = std::max(y1, b.bottom());
                }
            }
            w.strip.emplace();
            w.strip->begin(p, gutter, l.cols, y0, y1);
            w.strip->fill(w.bars, barColour);
            w.strip->fill(w.rmsBars, pal.waveDim);
        }
    }

    if (w.strip) {
        w.strip->draw(p);
    } else {
        std::vector<QRectF> rects;
        for (const auto* list : {&w.bars, &w.rmsBars}) {
            rects.clear();
            for (const Bar& b : *list) rects.push_back(b.rect(gutter));
            fillJoined(p, rects, list == &w.bars ? barColour : pal.waveDim);
        }
    }
    const double top = l.top(m);
    for (int k = 0; k < markerKinds; ++k) {
        if (w.marks[k].empty()) continue;
        const QColor colour = faultColour(pal, markerPriority[k]);
        fillJoined(p, w.marks[k], withAlpha(colour, 0.16));
        std::vector<QRectF> ticks;
        ticks.reserve(w.marks[k].size() * 2);
        for (const QRectF& r : w.marks[k]) ticks.emplace_back(r.x(), top, r.width(), l.marker);
        for (const QRectF& r : w.marks[k]) ticks.emplace_back(r.x(), top + l.laneH - l.marker, r.width(), l.marker);
        fillJoined(p, ticks, colour);
    }
}

// Every slot a lane's columns read, in one read of the ring; gives the first one's index.
std::int64_t LanesView::readSlots(const Ring& ring, const Layout& l, std::int64_t ch,
                                  std::vector<Ring::Entry>& out) const {
    if (!l.columns || l.cols <= 0) {
        out.clear();
        return 0;
    }
    const std::int64_t from = l.firstOf(0);
    const std::int64_t count = std::max<std::int64_t>(l.stopOf(l.cols - 1) - from, 0);
    out.resize(static_cast<std::size_t>(count));
    if (l.coarse) {
        ring.coarse(ch, from, count, out.data());
    } else {
        ring.env(ch, from, count, out.data());
    }
    return from;
}

// The lane's bars and marks from the slots read, the first at index `from`.
void LanesView::traceWave(const Layout& l, std::int64_t m, std::int64_t from, Wave& w) const {
    const double top = l.top(m);
    const double mid = top + l.half;
    w.bars.clear();
    w.rmsBars.clear();
    for (auto& list : w.marks) list.clear();
    w.bars.reserve(static_cast<std::size_t>(l.cols));
    w.rmsBars.reserve(static_cast<std::size_t>(l.cols));

    for (std::int64_t i = 0; l.columns && i < l.cols; ++i) {
        const std::int64_t colEnd = l.colEnds[static_cast<std::size_t>(i)];
        if (colEnd <= l.oldest) continue;
        const std::int64_t first = l.firstOf(i);
        const auto [lo, hi, rms, flags] =
            envelope(w.drawn.data() + (first - from), std::max<std::int64_t>(l.stopOf(i) - first, 0));
        const double yLo = mid - std::clamp(gain * lo, -1.0, 1.0) * l.amp;
        const double yHi = mid - std::clamp(gain * hi, -1.0, 1.0) * l.amp;
        w.bars.push_back({i, std::min(yLo, yHi), std::max(std::abs(yLo - yHi), 1.0)});
        if (l.laneH >= 22 && rms > 0) {
            const double r = std::min(static_cast<double>(rms) * gain, 1.0) * l.amp;
            w.rmsBars.push_back({i, mid - r, std::max(2 * r, 1.0)});
        }
        if (flags != 0) {
            for (int k = 0; k < markerKinds; ++k) {
                if (flags & (1u << rawValue(markerPriority[k]))) {
                    w.marks[k].emplace_back(gutter + static_cast<double>(i), top, 1, l.laneH);
                    break;
                }
            }
        }
    }
}

QColor LanesView::labelColour(const Palette& pal, std::int64_t ch, const Reading& r) const {
    if (faultsOf(ch) >= 1) return pal.badUi;
    return r.active ? pal.text : pal.faint;
}

std::int64_t LanesView::faultsOf(std::int64_t ch) const {
    return faultsPerChannel[static_cast<std::size_t>(std::min(MAXCH - 1, ch))];
}

// The channel number and level of a lane, or only a fault strip when the lane is low.
void LanesView::drawGutter(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m,
                           const Reading& reading) const {
    const std::int64_t ch = l.lanes[static_cast<std::size_t>(m)];
    const double top = l.top(m);
    p.fillRect(QRectF(0, top, gutter, l.laneH), pal.ground);
    const std::int64_t faults = faultsOf(ch);
    if (l.laneH >= 11) {
        const double y = top + std::max((l.laneH - 12) * 0.5, 0.0);
        drawText(p, QString::fromStdString(formatC("%02d", static_cast<int>(ch + 1))), QPointF(6, y),
                 Fonts::mono(10, faults > 0), labelColour(pal, ch, reading));
        if (l.laneH >= 22) {
            QString level = QStringLiteral("–");
            if (reading.active) {
                level = QString::fromStdString(formatC("%.1f", reading.hasLevel() ? reading.level : dB(reading.rms)));
            }
            drawRight(p, level, 54, y, Fonts::mono(9), reading.clipping ? pal.bad : pal.dim);
        }
    } else if (faults > 0) {
        p.fillRect(QRectF(4, top + 1, 3, std::max(l.laneH - 2, 1.0)), pal.bad);
    }
}

// Lanes too low for a label each: every k-th channel's number, over the lanes.
void LanesView::drawSparseLabels(QPainter& p, const Analysis& a, const Layout& l) const {
    const Palette pal = Theme::current();
    const std::int64_t k =
        std::max<std::int64_t>(2, static_cast<std::int64_t>(std::ceil(12 / std::max(l.laneH, 1.0))));
    for (std::int64_t m = 0; m < l.count; ++m) {
        const std::int64_t ch = l.lanes[static_cast<std::size_t>(m)];
        if (ch % k != 0) continue;
        drawText(p, QString::fromStdString(formatC("%02d", static_cast<int>(ch + 1))), QPointF(6, l.top(m) - 1),
                 Fonts::mono(9, faultsOf(ch) > 0), labelColour(pal, ch, a.reading(ch)));
    }
}

void LanesView::drawScrollBar(QPainter& p, const Palette& pal, const Layout& l) const {
    if (!(focus < 0 && nch > maxLanes)) return;
    const double trackH = l.H - ruler;
    const double thumbY = static_cast<double>(l.lanes[0]) * trackH / static_cast<double>(nch);
    const double thumbH = std::max(static_cast<double>(l.count) * trackH / static_cast<double>(nch), 12.0);
    p.fillRect(QRectF(57, 0, 2, trackH), pal.grid);
    p.fillRect(QRectF(57, std::min(trackH - thumbH, thumbY), 2, thumbH), pal.dim);
}

void LanesView::drawRuler(QPainter& p, const Palette& pal, double W, double H) const {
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
