/*
 * Paints one of four states held in a variant that others write directly. A running measurement
 * and a past result share figures(), which draws a headline and a table and returns the y below
 * them; paint() then adds one closing line there if the height allows. The two states without
 * figures show a single large glyph and, from 70 pixels of height, a wrapped hint. Space is given
 * out from the top, so a low panel loses detail before it loses the headline.
 */
#include "interface/round_trip_view.h"

#include "interface/fault_colour.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "findings/c_format.h"
#include "findings/fault.h"
#include "findings/text.h"
#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {

namespace {

QString fixed(double v, int decimals) {
    return QString::fromStdString(formatC("%.*f", decimals, v));
}

// A column caption: upper-cased and kerned; nothing without a font.
void drawCaptionRight(QPainter& p, const QString& text, qreal rightAtX, qreal y, qreal size, const QColor& colour) {
    const QFont* font = Fonts::ui(size);
    if (!font) return;
    const QFont k = kerned(*font, Palette::captionKern);
    drawRight(p, Palette::caption(text), rightAtX, y, &k, colour);
}

// HH:mm of the local time of day.
QString hoursMinutes(Date date) {
    const LocalTime local = localTime(date);
    return QString::fromStdString(formatC("%02d:%02d", local.hour, local.minute));
}

}  // namespace

RoundTripView::RoundTripView(QWidget* parent) : QWidget(parent) {}

// Twelve pixels a row plus 24, with the rows capped at 12: 3 groups ask for 60 and 12 or more ask
// for 168. A single group needs no extra room.
qreal RoundTripView::roomFor(std::int64_t groups) {
    if (groups < 2) return 0;
    return qreal(std::min<std::int64_t>(groups, 12)) * 12 + 24;
}

void RoundTripView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    paint(p);
}

// Returns the y at which the caller may place its closing line. With live false the values are
// drawn dim, which sets an old result apart from a running one.
qreal RoundTripView::figures(QPainter& p, const RoundTripFigures& f, bool live) {
    const Palette pal = Theme::current();
    const qreal W = width();
    const qreal H = height();
    // Needs a nonzero rate: 480 samples at 48000 give 10 ms.
    auto ms = [&](double v) { return v / f.sr * 1000; };

    // Headline, in the first of 22, 20 … 14 points that fits, else 12.
    const QString headline = f.hi - f.lo < 1
                                 ? fixed(ms(f.lo), 2) + QStringLiteral(" ms")
                                 : fixed(ms(f.lo), 2) + QStringLiteral("\u2013") + fixed(ms(f.hi), 2) +
                                       QStringLiteral(" ms");
    // A missing font also ends the search, since the width can't be measured without one.
    qreal size = 22;
    for (;;) {
        const QFont* font = Fonts::mono(size, true);
        if (!font || textWidth(headline, *font) <= W) break;
        size -= 2;
        if (size <= 12) {
            size = 12;
            break;
        }
    }
    // A smaller headline is moved down by half the difference to stay centred in the 22-pixel
    // band: size 16 starts at y 3.
    drawText(p, headline, QPointF(0, (22 - size) / 2), Fonts::mono(size, true), live ? pal.text : pal.dim);

    if (H < 88) return 28;

    drawCaptionRight(p, QStringLiteral("samples"), W - 58, 29, 9, pal.dim);
    drawCaptionRight(p, QStringLiteral("ms"), W, 29, 9, pal.dim);

    std::vector<std::pair<QString, double>> rows;
    // A single group that spans several channels still counts as grouped, so its row names the
    // channel range; one lone channel, or no groups at all, gets the plain "round trip" row.
    const bool grouped = f.groups.size() > 1 || (f.groups.size() == 1 && f.groups[0].from < f.groups[0].to);
    if (grouped) {
        for (const auto& g : f.groups) {
            // Groups count channels from 0 and the labels from 1, so 0 to 7 reads "ch 1–8".
            QString label = QStringLiteral("ch ") + QString::number(g.from + 1);
            if (g.from != g.to) label += QStringLiteral("\u2013") + QString::number(g.to + 1);
            rows.emplace_back(std::move(label), g.trip);
        }
    } else {
        rows.emplace_back(QStringLiteral("round trip"), f.lo);
    }
    const std::int64_t L = std::int64_t(rows.size());
    const std::pair<QString, double> details[] = {{QStringLiteral("hardware"), f.hwLo},
                                                  {QStringLiteral("devices claim"), double(f.claimed)},
                                                  {QStringLiteral("buffers + safety"), f.buffers()}};

    // Rows of 12 pixels between the table's top at 41 and 15 pixels kept at the bottom: a height
    // of 120 gives 64 / 12, so 5 rows.
    const auto n = std::int64_t(std::trunc((H - 41 - 15) / 12));
    const std::int64_t N = n >= 2 ? n : 1;
    std::int64_t hidden = 0;
    if (N < L) {
        // One row is given up for the "more groups" line: with 5 rows and 7 groups, 4 are listed
        // and 3 are counted as hidden.
        rows.resize(std::size_t(N - 1));
        hidden = L - (N - 1);
    } else {
        // The details fill whatever rows are left, in their array order, so a tight panel drops
        // "buffers + safety" first and "hardware" last.
        for (std::int64_t i = 0; i < std::min<std::int64_t>(N - L, 3); ++i) rows.push_back(details[i]);
    }

    const QFont* font = Fonts::mono(10);
    qreal y = 41;
    for (const auto& [label, value] : rows) {
        drawText(p, label, QPointF(0, y), font, pal.dim);
        drawRight(p, fixed(value, 1), W - 58, y, font, pal.dim);
        drawRight(p, fixed(ms(value), 2), W, y, font, live ? pal.text : pal.dim);
        y += 12;
    }
    if (hidden >= 1) {
        drawText(p, QStringLiteral("+") + QString::number(hidden) + QStringLiteral(" more groups \u00b7 all in the report"),
                 QPointF(0, y), font, pal.faint);
        return y + 12 + 3;
    }
    return y + 3;
}

void RoundTripView::wrapped(QPainter& p, const QString& text, qreal y, const QColor& colour) {
    const QFont* font = Fonts::ui(11);
    if (!font) return;
    // Saving and restoring keeps this font and pen from reaching later drawing.
    p.save();
    p.setFont(*font);
    p.setPen(colour);
    p.drawText(QRectF(0, y, width(), std::max<qreal>(0, height() - y)), Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap,
               text);
    p.restore();
}

void RoundTripView::paint(QPainter& p) {
    const Palette pal = Theme::current();
    const qreal H = height();

    if (const auto* live = std::get_if<Live>(&state)) {
        const RoundTripFigures& f = live->figures;
        const qreal y = figures(p, f, true);
        // The closing line is left out when fewer than 13 pixels remain, so it isn't cut off at
        // the bottom.
        if (H >= y + 13) {
            QString line = QString::number(f.channels) + QStringLiteral(" channel");
            if (f.channels != 1) line += QStringLiteral("s");
            QColor colour = pal.dim;
            if (f.inverted > 0) {
                line += QStringLiteral(" \u00b7 ") + QString::number(f.inverted) + QStringLiteral(" inverted");
                // One inverted channel is enough to colour the whole line as a polarity fault.
                colour = faultColour(pal, Fault::polarity);
            } else {
                line += QStringLiteral(" \u00b7 polarity ok");
            }
            drawText(p, line, QPointF(0, y), Fonts::mono(10), colour);
        }
    } else if (const auto* last = std::get_if<Last>(&state)) {
        const qreal y = figures(p, last->figures, false);
        if (H >= y + 13) {
            const QString line = QStringLiteral("last measured ") + hoursMinutes(last->date) +
                                 QStringLiteral(" \u00b7 buffer ") + QString::number(last->buffer);
            drawText(p, line, QPointF(0, y), Fonts::mono(10), pal.faint);
        }
    } else if (std::holds_alternative<Idle>(state)) {
        drawText(p, QStringLiteral("\u2014"), QPointF(0, 1), Fonts::mono(22, true), pal.faint);
        if (H >= 70)
            wrapped(p,
                    runningOther ? QStringLiteral("Switch the signal to Pulse 1/s to measure it (restarts the test).")
                                 : QStringLiteral("Pick Pulse 1/s as the signal and start the test to measure it."),
                    32, pal.faint);
    } else {
        // The remaining state is Waiting; a state added to the variant would land here too unless
        // it gets its own branch above.
        drawText(p, QStringLiteral("\u2026"), QPointF(0, 1), Fonts::mono(22, true), pal.dim);
        if (H >= 70) wrapped(p, QStringLiteral("waiting for the first pulses to come back"), 32, pal.dim);
    }
}

}  // namespace qv
