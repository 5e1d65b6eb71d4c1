/*
 * Draws the measured delay of each channel in one of two layouts, chosen by column width. paint
 * takes one reading per channel up front, and both layouts work from that same set. Wide columns
 * show the delay with its change below; narrow ones merge neighbours into runs, then list the
 * channels that moved. Latencies stay in samples until ms converts them, and a negative latency or
 * latencyRef counts as no value.
 */
#include "interface/delay_strip_view.h"

#include "interface/fault_colour.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QPainter>

#include "analysis/analysis.h"
#include "findings/c_format.h"
#include "findings/fault.h"
#include "findings/text.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {

namespace {

const QString dash = QStringLiteral("–");

QString twoDecimals(double v) { return QString::fromStdString(formatC("%.2f", v)); }

}  // namespace

DelayStripView::DelayStripView(QWidget* parent) : QWidget(parent) {
    // Qt does not clear the background with this set, so paint lays the ground over the full
    // widget before any early return.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

void DelayStripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

void DelayStripView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const Palette pal = paintGround(p, QRectF(0, 0, W, H));

    // The lock keeps the analysis alive for the whole draw; the negated test also turns away a NaN
    // rate.
    const std::shared_ptr<Analysis> a = analysis.lock();
    if (!a || !(a->sr > 0)) return;
    const std::int64_t n = std::min(a->nch, nch);
    if (n < 1) return;
    const double sr = a->sr;
    // Samples to milliseconds: 480 samples at 48000 per second give 10.
    const auto ms = [sr](double x) { return x / sr * 1000; };

    const double plotW = W - gutter - 6;
    const double colW = plotW / static_cast<double>(n);
    // In samples like latencyDelta, so the two are compared without ms.
    const double tol = a->latencyTolerance;
    const QFont* big = Fonts::mono(13, true);
    const QFont* small = Fonts::mono(10);
    const QColor moved = faultColour(pal, Fault::latency);

    Chrome::screen(p, QRectF(gutter, 2, plotW, H - 4));
    drawText(p, QStringLiteral("delay ms"), QPointF(6, 8), Fonts::mono(9), pal.dim);
    drawText(p, QStringLiteral("Δ ms"), QPointF(6, 27), Fonts::mono(9), pal.dim);

    std::vector<Reading> readings;
    readings.reserve(static_cast<std::size_t>(n));
    bool anyLatency = false;
    for (std::int64_t c = 0; c < n; ++c) {
        readings.push_back(a->reading(c));
        if (readings.back().latency >= 0) anyLatency = true;
    }
    if (!anyLatency) {
        drawCentred(p, QStringLiteral("waiting for the first pulses"), plotW / 2 + gutter, 14, Fonts::ui(11),
                    pal.faint);
        return;
    }

    // At a widget width of 600, plotW is 534: 8 channels get 66.75 points each, 16 only 33.4. If
    // "88.88" measures 39 points, the limit is 45 and the 16 go to the grouped layout.
    const double wideEnough = (big ? textWidth(QStringLiteral("88.88"), *big) : 0) + 6;
    if (colW >= wideEnough) {
        for (std::int64_t c = 0; c < n; ++c) {
            const Reading& r = readings[static_cast<std::size_t>(c)];
            const double x = gutter + static_cast<double>(c) * colW + colW / 2;
            if (r.latency >= 0) {
                drawCentred(p, twoDecimals(ms(r.latency)), x, 6, big, pal.text);
                if (r.latencyRef >= 0) {
                    // A shift of exactly the tolerance stays dim; abs makes shifts in both
                    // directions count alike.
                    drawCentred(p, QString::fromStdString(fmtSigned(ms(r.latencyDelta), 2)), x, 26, small,
                                std::abs(r.latencyDelta) > tol ? moved : pal.dim);
                }
            } else {
                drawCentred(p, dash, x, 6, big, pal.faint);
            }
        }
        return;
    }

    struct Run {
        std::int64_t first;
        std::int64_t last;
        QString text;
    };
    std::vector<Run> runs;
    for (std::int64_t c = 0; c < n; ++c) {
        const Reading& r = readings[static_cast<std::size_t>(c)];
        QString text = r.latency < 0 ? dash : twoDecimals(ms(r.latency));
        // Equality is on the rounded text, not the latency: 10.001 and 10.004 ms both read 10.00
        // and merge. Only neighbours join, so 10.00, 10.00, –, 10.00 makes three runs.
        if (!runs.empty() && runs.back().text == text) {
            runs.back().last = c;
        } else {
            runs.push_back({c, c, std::move(text)});
        }
    }

    const auto width = [](const QString& s, const QFont* f) { return f ? textWidth(s, *f) : 0.0; };
    double x = 70;
    for (const Run& run : runs) {
        QString label = QString::number(run.first + 1);
        if (run.last > run.first) label += QStringLiteral("–") + QString::number(run.last + 1);
        label += QStringLiteral("  ");
        const bool none = run.text == dash;
        const QString value = none ? dash : run.text + QStringLiteral(" ms");
        const double labelW = width(label, small);
        const double valueW = width(value, big);
        // The limit works out as W - 12. The first run that does not fit ends the row, even if a
        // later one is shorter.
        if (x + labelW + valueW > plotW + gutter - 6) {
            drawText(p, QStringLiteral("…"), QPointF(x, 6), big, pal.dim);
            break;
        }
        drawText(p, label, QPointF(x, 9), small, pal.dim);
        drawText(p, value, QPointF(x + labelW, 6), big, none ? pal.faint : pal.text);
        x += labelW + valueW + 22;
    }

    QStringList items;
    // Tells a missing reference, shown as a dash, from references with no shift beyond the
    // tolerance.
    bool anyRef = false;
    for (std::int64_t c = 0; c < n; ++c) {
        const Reading& r = readings[static_cast<std::size_t>(c)];
        if (r.latencyRef >= 0) anyRef = true;
        if (r.latency >= 0 && r.latencyRef >= 0 && std::abs(r.latencyDelta) > tol) {
            items << QString::number(c + 1) + QStringLiteral(" ") +
                         QString::fromStdString(fmtSigned(ms(r.latencyDelta), 2));
        }
    }
    QString line = dash;
    if (anyRef) {
        line = items.isEmpty() ? QStringLiteral("no channel moved since the start")
                               : QStringLiteral("moved:  ") + items.join(QStringLiteral("   "));
    }
    drawText(p, line, QPointF(70, 26), small, items.isEmpty() ? pal.dim : moved);
}

}  // namespace qv
