/*
 * Draws per-channel meters from the analysis and turns mouse positions into tooltips. A paint
 * locks the analysis, works out one Layout, then runs its passes over that same geometry. The
 * advancing pass reads every shown channel, moves the per-channel fall and hold values on by one
 * step and sorts rectangles into lists by colour, which the next pass fills in batches. The value
 * texts come after it because they show the hold values it has just updated. Each paint also
 * stores its column geometry, from which the tooltip handler finds the channel under the mouse.
 */
#include "interface/meter_bridge_view.h"

#include "interface/fault_colour.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <vector>

#include <QFontDatabase>
#include <QHelpEvent>
#include <QPainter>
#include <QToolTip>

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

QString fmt1(double v) { return QString::fromStdString(formatC("%.1f", v)); }

// One flashing meter: frame is the whole meter, bar the lit part over it. The bar stays empty in
// the deviation view and for a channel without signal, so just the ground is tinted then.
struct Flash {
    QRectF frame;
    std::optional<QRectF> bar;
    QColor colour;
};

}  // namespace

MeterBridgeView::MeterBridgeView(QWidget* parent) : QWidget(parent) {
    // The earliest time point is never later than now, so no meter flashes before the first
    // flag().
    flashUntil.fill(Clock::time_point::min());
    flashKind.fill(Fault::glitch);
    // Qt does not erase the widget before a paint, so paint() has to cover its whole area with the
    // ground colour first.
    setAttribute(Qt::WA_OpaquePaintEvent);
}

// A new flag replaces the channel's running flash, both its end time and its kind. A channel at or
// above MAXCH marks no meter, as the arrays end there.
void MeterBridgeView::flag(std::int64_t channel, Fault kind) {
    const Clock::time_point until =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(flashSeconds));
    if (channel < 0) {
        flashUntil.fill(until);
        flashKind.fill(kind);
    } else if (channel < MAXCH) {
        flashUntil[static_cast<std::size_t>(channel)] = until;
        flashKind[static_cast<std::size_t>(channel)] = kind;
    }
    update();
}

void MeterBridgeView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    paint(p);
}

// Where everything goes at the current size, and the scale the readings are drawn against.
struct MeterBridgeView::Layout {
    double W = 0, H = 0;
    std::int64_t n = 0;  // meters shown
    double plotW = 0, colW = 0, barW = 0;
    const QFont* mono9 = nullptr;
    bool valuesFit = false;  // a value line fits under every meter
    double meterH = 0, base = 0, mid = 0;
    // With an analysis only.
    bool roundTrip = false;
    double tol = 0, span = 0;
    QColor outColour;

    // Left edge of a meter, centred in its column. With 20-wide columns and 15-wide bars, channel
    // 2 starts at 60 + 40 + 2.5 = 102.5.
    double meterX(std::int64_t c) const { return gutter + static_cast<double>(c) * colW + (colW - barW) / 2; }
    // Maps -60 dB to the base and 0 dB to the top, clamped beyond both. A level of -20 dB stands
    // at 40/60, two thirds of the meter's height.
    double yOf(double amp) const { return base - std::clamp((dB(amp) + 60) / 60, 0.0, 1.0) * meterH; }
    // The deviation a channel shows, if any.
    std::optional<double> deviationOf(const Reading& r) const {
        // In round-trip mode a negative latency or reference means there is nothing to compare
        // yet, so no deviation is given. A level deviation needs both a level and a reference.
        if (roundTrip) {
            if (r.latency >= 0 && r.latencyRef >= 0) return r.latencyDelta;
        } else if (r.hasLevel() && r.hasReference()) {
            return r.deviation();
        }
        return std::nullopt;
    }
};

// The meters' rectangles of one draw, by the colour they are filled in. Peaks
// and bars lie on the meter's ground, or on a flash's tint when it flashes.
struct MeterBridgeView::Meters {
    std::vector<QRectF> grounds, peaks, bars, tintedPeaks, tintedBars, clips, outs, holds, clipHolds;
    std::vector<Flash> flashes;
    bool anyReference = false;
};

void MeterBridgeView::paint(QPainter& p) {
    const Palette pal = paintGround(p, QRectF(0, 0, width(), height()));
    // The view holds the analysis weakly. The lock keeps it alive until this paint ends, and a
    // null result leaves just the empty screen.
    const std::shared_ptr<Analysis> a = analysis.lock();
    const Layout l = layout(a.get(), pal);
    // Stored before the early return below, so the tooltips match the current size even when no
    // meter is drawn.
    tipCount = l.n;
    tipColW = l.colW;
    tipH = l.H;

    Chrome::screen(p, QRectF(gutter, 3, l.plotW, std::max(l.meterH + 6, 6.0)));
    // A view too low for meters also skips the advancing pass, so fall and hold stand still until
    // it is drawn larger.
    if (!(l.meterH > 12) || !a || l.n < 1) return;

    drawScale(p, pal, l);
    const Clock::time_point now = Clock::now();
    const Meters m = advanceMeters(*a, pal, l, now);
    drawMeters(p, pal, m, l.outColour);
    if (showDeviation && !m.anyReference) drawNoReference(p, pal, l, a->levelCheck);
    drawValues(p, *a, pal, l, now);
    drawUnit(p, pal, l);
}

MeterBridgeView::Layout MeterBridgeView::layout(const Analysis* a, const Palette& pal) const {
    Layout l;
    l.W = width();
    l.H = height();
    // Shows no more channels than both the analysis and the view have; a negative count becomes
    // zero.
    l.n = a ? std::max<std::int64_t>(0, std::min(a->nch, nch)) : 0;
    l.plotW = l.W - gutter - 6;
    // Dividing by at least 1 keeps the column width finite when no channel is shown.
    l.colW = l.plotW / static_cast<double>(std::max<std::int64_t>(l.n, 1));

    l.mono9 = Fonts::mono(9);
    QFont fallback;
    if (!l.mono9) {
        fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fallback.setPixelSize(9);
    }
    // The widest expected reading plus a margin decides for all columns at once whether values are
    // written, so they appear or vanish together.
    const double valueW = textWidth(QStringLiteral("+512.0"), l.mono9 ? *l.mono9 : fallback) + 6;
    l.valuesFit = valueW <= l.colW;
    // Room under the meters: 25 for the channel number and a value line, 13 for the number alone.
    // A view 135 high with values gets meters 100 high, the base at 106 and the middle at 56.
    const double band = l.valuesFit ? 25 : 13;
    l.meterH = l.H - 6 - band - 4;
    l.base = l.meterH + 6;
    l.mid = l.meterH / 2 + 6;

    double gap = l.colW / 4;
    if (gap < 1) gap = 1;
    l.barW = std::max(l.colW - gap, 2.0);

    if (a) {
        l.roundTrip = a->latencyCheck;
        l.tol = l.roundTrip ? a->latencyTolerance : tolerance;
        // The round-trip scale reaches twice the tolerance but at least 8 samples: a tolerance of
        // 3 gives 8, a tolerance of 10 gives 20.
        l.span = l.roundTrip ? std::max(2 * l.tol, 8.0) : spanDB;
        l.outColour = faultColour(pal, l.roundTrip ? Fault::latency : Fault::level);
    }
    return l;
}

void MeterBridgeView::drawScale(QPainter& p, const Palette& pal, const Layout& l) const {
    const auto scaleLine = [&](double y, bool zeroLine, const QString& label) {
        p.fillRect(QRectF(gutter, std::floor(y), l.plotW, 1), zeroLine ? pal.zero : pal.grid);
        // Labels end 10 left of the meters and are centred on their line, except that the lowest
        // one is lifted to stay above the channel numbers.
        drawRight(p, label, 50, std::min(y - 6, l.base - 10), l.mono9, pal.dim);
    };
    if (!showDeviation) {
        for (double d : {0.0, -20.0, -40.0, -60.0}) {
            const double f = std::clamp((d + 60) / 60, 0.0, 1.0);
            scaleLine(l.base - f * l.meterH, d == 0,
                      d == 0 ? QStringLiteral("0") : QString::fromStdString(formatC("%.0f", d)));
        }
    } else {
        // Five lines at half-span steps. A span of 6 gives -6, -3, ref, +3 and +6.
        for (int i = -2; i <= 2; ++i) {
            const double v = i * l.span / 2;
            const double y = l.mid - std::clamp(v / l.span, -1.0, 1.0) * l.meterH / 2;
            scaleLine(y, i == 0, i == 0 ? QStringLiteral("ref") : QString::fromStdString(formatC("%+.0f", v)));
        }
    }
}

// Runs once per paint and is the one pass that changes the fall and hold arrays. The decay
// therefore follows the number of draws, not the clock, and a second call in one paint would let
// the meters drop twice as fast.
MeterBridgeView::Meters MeterBridgeView::advanceMeters(const Analysis& a, const Palette& pal, const Layout& l,
                                                       Clock::time_point now) {
    Meters m;
    const auto reserve = static_cast<std::size_t>(l.n);
    m.grounds.reserve(reserve);
    m.bars.reserve(reserve);
    m.holds.reserve(reserve);

    for (std::int64_t c = 0; c < l.n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const Reading r = a.reading(c);
        const QRectF meter(l.meterX(c), 6, l.barW, l.meterH);
        m.grounds.push_back(meter);

        const bool flash = flashUntil[i] > now;
        if (flash) {
            const double remaining = std::chrono::duration<double>(flashUntil[i] - now).count();
            // Full strength for the first half of the flash, then a linear fade. With 2 s in all,
            // 1.5 s left gives 1 and 0.5 s left gives 0.5.
            m.flashes.push_back({meter, std::nullopt,
                                 withAlpha(faultColour(pal, flashKind[i]), std::min(1.0, 2 * remaining / flashSeconds))});
        }
        // Bars on a flashing meter go to separate lists because they are painted translucent over
        // the tint, while the others use a colour already mixed with the plain ground.
        auto& barList = flash ? m.tintedBars : m.bars;
        auto& peakList = flash ? m.tintedPeaks : m.peaks;

        if (l.roundTrip ? r.latencyRef >= 0 : r.hasReference()) m.anyReference = true;

        if (showDeviation) {
            // Clears the hold while deviations are shown, so a return to the level view does not
            // start from an old peak.
            hold[i] = 0;
            holdAge[i] = 0;
            const auto v = l.deviationOf(r);
            if (!v) continue;
            // The middle is zero and half the meter is one span: +3 dB with a span of 6 reaches a
            // quarter of the meter's height above the middle. Larger deviations stop at the edge.
            const double y = l.mid - std::clamp(*v / l.span, -1.0, 1.0) * l.meterH / 2;
            // At least 2 high, so that a channel exactly on its reference still shows a mark.
            const QRectF bar(meter.x(), std::min(y, l.mid), l.barW, std::max(std::abs(y - l.mid), 2.0));
            (std::abs(*v) > l.tol ? m.outs : barList).push_back(bar);
            continue;
        }

        // Rises to a higher peak at once, otherwise drops by a fifth per draw. From 1.0 with a
        // steady peak of 0.5 it goes 0.8, 0.64, 0.512, then rests at 0.5.
        fall[i] = r.peak > 0.8 * fall[i] ? r.peak : 0.8 * fall[i];
        // When the held peak has grown by more than 1 % since the last draw, the bar jumps up to
        // it. The small constant keeps tiny values near zero from counting as growth.
        if (l.roundTrip && r.held > 1.01 * lastHeld[i] + 1e-6) fall[i] = std::max(fall[i], r.held);
        lastHeld[i] = r.held;
        if (fall[i] < 1e-5) fall[i] = 0;

        // In round-trip mode a remaining peak or hold keeps the meter live between active
        // readings, so the hold can run down instead of vanishing.
        const bool live = r.active || r.recent || (l.roundTrip && (r.peak > 0 || hold[i] > 0));
        if (!live) {
            holdAge[i] = 0;
            hold[i] = 0;
            continue;
        }
        if (r.peak >= hold[i]) {
            hold[i] = r.peak;
            holdAge[i] = 0;
        } else {
            holdAge[i] += 1;
            // The hold line stays for 45 draws below its peak. From the 46th it loses a tenth per
            // draw, but never sinks under the current peak.
            if (holdAge[i] >= 46) hold[i] = std::max(0.9 * hold[i], r.peak);
        }
        if (l.roundTrip) {
            hold[i] = std::max(hold[i], r.held);
            // Drops a round-trip meter whose hold has decayed to almost nothing; neither bar nor
            // hold line is drawn.
            if (hold[i] < 1e-4) continue;
        }

        const double top = l.yOf(l.roundTrip ? fall[i] : r.rms);
        const QRectF bar(meter.x(), top, l.barW, l.base - top);
        const double yFall = l.yOf(fall[i]);
        // The part between the RMS bar and the higher falling peak. Round-trip bars already show
        // the falling value, so they have none.
        if (!l.roundTrip && fall[i] > 0 && yFall < top) peakList.emplace_back(meter.x(), yFall, l.barW, top - yFall);
        if (flash) {
            const double from = std::min(yFall, top);
            // The entry at the back belongs to this channel, since it was added earlier in the
            // same pass.
            m.flashes.back().bar = QRectF(meter.x(), from, l.barW, l.base - from);
        }
        const QRectF holdLine(meter.x(), l.yOf(hold[i]) - 1.5, l.barW, 3);
        (r.clipping ? m.clips : barList).push_back(bar);
        (r.clipping ? m.clipHolds : m.holds).push_back(holdLine);
    }
    return m;
}

// The order matters, as later fills cover earlier ones: grounds, tints, peaks and bars, then the
// flash bars, and the hold lines last so that they stay visible.
void MeterBridgeView::drawMeters(QPainter& p, const Palette& pal, const Meters& m, const QColor& outColour) {
    fillRects(p, m.grounds, pal.meterOff);
    // The tint fades with the flash: at half alpha it is mixed in at 0.5 * 0.35 = 0.175.
    for (const Flash& f : m.flashes) fillRects(p, {f.frame}, over(f.colour, f.colour.alphaF() * 0.35, pal.meterOff));
    fillRects(p, m.peaks, over(pal.ok, 0.4, pal.meterOff));
    fillRects(p, m.tintedPeaks, withAlpha(pal.ok, 0.4));
    fillRects(p, m.bars, over(pal.ok, 0.85, pal.meterOff));
    fillRects(p, m.tintedBars, withAlpha(pal.ok, 0.85));
    fillRects(p, m.clips, pal.bad);
    fillRects(p, m.outs, outColour);
    for (const Flash& f : m.flashes) {
        if (f.bar) fillRects(p, {*f.bar}, f.colour);
    }
    fillRects(p, m.holds, pal.hold);
    fillRects(p, m.clipHolds, pal.bad);
}

void MeterBridgeView::drawNoReference(QPainter& p, const Palette& pal, const Layout& l, bool levelCheck) {
    QString message;
    if (l.roundTrip) {
        message = QStringLiteral("no reference yet — the round trip of every channel is compared once a few pulses are in");
    } else if (levelCheck) {
        message = QStringLiteral("no reference yet — it is taken 5 s after the start, or press Calibrate levels");
    } else {
        message = QStringLiteral("no level to compare in this signal mode");
    }
    drawCentred(p, message, l.plotW / 2 + gutter, l.mid - 14, Fonts::ui(11), pal.faint);
}

void MeterBridgeView::drawValues(QPainter& p, const Analysis& a, const Palette& pal, const Layout& l,
                                 Clock::time_point now) const {
    // Narrow columns skip numbers to avoid overlap. A width of 10 gives a step of 4, so channels
    // 1, 5, 9 and so on are labelled.
    const std::int64_t labelStep = l.colW >= 16 ? 1 : (l.colW >= 8 ? 4 : 8);
    for (std::int64_t c = 0; c < l.n; c += labelStep) {
        const auto i = static_cast<std::size_t>(c);
        const Reading r = a.reading(c);
        const double x = gutter + static_cast<double>(c) * l.colW + l.colW / 2;
        drawCentred(p, QString::number(c + 1), x, l.base + 2, l.mono9, r.clipping ? pal.badUi : pal.dim);
        if (!l.valuesFit) continue;
        QString text;
        QColor colour;
        if (showDeviation) {
            if (const auto v = l.deviationOf(r)) {
                text = QString::fromStdString(fmtSigned(*v, 1));
                colour = std::abs(*v) > l.tol ? l.outColour : pal.text;
            } else {
                text = dash;
                colour = pal.faint;
            }
        } else {
            // Round-trip mode writes the held peak, which stays readable between pulses; otherwise
            // an active channel shows its level, or its RMS while it has none.
            if (l.roundTrip && hold[i] > 0) {
                text = fmt1(dB(hold[i]));
                colour = r.clipping ? pal.badUi : pal.text;
            } else if (r.active) {
                text = fmt1(r.hasLevel() ? r.level : dB(r.rms));
                colour = r.clipping ? pal.badUi : pal.text;
            } else {
                text = dash;
                colour = pal.faint;
            }
            // While a meter flashes, the fault's short code replaces the reading. The deviation
            // view keeps its number.
            if (flashUntil[i] > now) {
                text = QString::fromStdString(std::string(shortCode(flashKind[i]))).trimmed();
                colour = faultColour(pal, flashKind[i]);
            }
        }
        drawCentred(p, text, x, l.base + 13, l.mono9, colour);
    }
}

void MeterBridgeView::drawUnit(QPainter& p, const Palette& pal, const Layout& l) const {
    QString unit;
    if (!showDeviation) {
        unit = l.roundTrip ? QStringLiteral("pk dBFS") : QStringLiteral("dBFS");
    } else {
        unit = l.roundTrip ? QStringLiteral("Δ smp") : QStringLiteral("Δ dB");
    }
    drawText(p, unit, QPointF(6, l.base + 4), l.mono9, pal.dim);
}

// Takes the channel number counted from 1, so 0 and numbers beyond the analysis give an empty
// text.
QString MeterBridgeView::stringForToolTip(std::int64_t u) const {
    const std::shared_ptr<Analysis> a = analysis.lock();
    if (!a || u - 1 < 0 || u - 1 >= a->nch) return {};
    const Reading r = a->reading(u - 1);
    const int ch = static_cast<int>(u);
    std::string s;
    if (a->latencyCheck) {
        if (!(r.latency >= 0)) return QString::fromStdString("Channel " + std::to_string(ch) + ": no pulse back yet");
        const double sr = a->sr;
        // Samples to milliseconds: 96 samples at 48000 Hz are 2 ms. A sample rate of zero gives 0
        // instead of a division by zero.
        const auto ms = [sr](double x) { return sr > 0 ? x / sr * 1000 : 0.0; };
        s = formatC("Channel %d\nround trip %.2f ms  (%.1f samples)\nhardware %.2f ms  (%.1f samples)", ch,
                    ms(r.latency), r.latency, ms(r.latencyHal), r.latencyHal);
        if (r.latencyRef >= 0) s += formatC("\nmoved since the start %+.1f samples", r.latencyDelta);
        s += r.polarity < 0 ? "\npolarity inverted" : "\npolarity ok";
    } else {
        if (!(r.hasLevel() || r.active)) return QString::fromStdString("Channel " + std::to_string(ch) + ": no signal");
        s = formatC("Channel %d\nlevel %.1f dBFS", ch, r.hasLevel() ? r.level : dB(r.rms));
        if (r.hasLevel() && r.hasReference()) s += formatC("\n%+.2f dB from the reference", r.deviation());
    }
    return QString::fromStdString(s);
}

bool MeterBridgeView::event(QEvent* e) {
    if (e->type() != QEvent::ToolTip) return QWidget::event(e);
    const auto* help = static_cast<QHelpEvent*>(e);
    const QPointF at = help->pos();
    QString text;
    QRect rect;
    // The column width is zero until the first paint, which keeps the division below from running
    // without a layout.
    if (tipColW > 0 && at.x() >= gutter && at.y() >= 0 && at.y() < tipH) {
        const auto c = static_cast<std::int64_t>(std::floor((at.x() - gutter) / tipColW));
        if (c >= 0 && c < tipCount) {
            text = stringForToolTip(c + 1);
            // Qt hides the tip once the mouse leaves this rectangle, so the next column asks for
            // its own text.
            rect = QRectF(gutter + static_cast<double>(c) * tipColW, 0, tipColW, tipH).toAlignedRect();
        }
    }
    if (text.isEmpty()) {
        QToolTip::hideText();
        e->ignore();
    } else {
        QToolTip::showText(help->globalPos(), text, this, rect);
    }
    return true;
}

}  // namespace qv
