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

struct Flash {
    QRectF frame;
    std::optional<QRectF> bar;
    QColor colour;
};

}  // namespace

MeterBridgeView::MeterBridgeView(QWidget* parent) : QWidget(parent) {
    flashUntil.fill(Clock::time_point::min());
    flashKind.fill(Fault::glitch);
    setAttribute(Qt::WA_OpaquePaintEvent);
}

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

void MeterBridgeView::paint(QPainter& p) {
    const double W = width();
    const double H = height();
    const Palette pal = paintGround(p, QRectF(0, 0, W, H));

    const std::shared_ptr<Analysis> a = analysis.lock();
    const std::int64_t n = a ? std::max<std::int64_t>(0, std::min(a->nch, nch)) : 0;
    const double plotW = W - gutter - 6;
    const double colW = plotW / static_cast<double>(std::max<std::int64_t>(n, 1));

    tipCount = n;
    tipColW = colW;
    tipH = H;

    const QFont* mono9 = Fonts::mono(9);
    QFont fallback;
    if (!mono9) {
        fallback = QFontDatabase::systemFont(QFontDatabase::FixedFont);
        fallback.setPixelSize(9);
    }
    const double valueW = textWidth(QStringLiteral("+512.0"), mono9 ? *mono9 : fallback) + 6;
    const bool valuesFit = valueW <= colW;
    const double band = valuesFit ? 25 : 13;
    const double meterH = H - 6 - band - 4;
    const double base = meterH + 6;
    const double mid = meterH / 2 + 6;

    Chrome::screen(p, QRectF(gutter, 3, plotW, std::max(meterH + 6, 6.0)));
    if (!(meterH > 12) || !a || n < 1) return;

    const bool roundTrip = a->latencyCheck;
    const double tol = roundTrip ? a->latencyTolerance : tolerance;
    const double span = roundTrip ? std::max(2 * tol, 8.0) : spanDB;
    const QColor outColour = faultColour(pal, roundTrip ? Fault::latency : Fault::level);

    // Scale.
    const auto scaleLine = [&](double y, bool zeroLine, const QString& label) {
        p.fillRect(QRectF(gutter, std::floor(y), plotW, 1), zeroLine ? pal.zero : pal.grid);
        drawRight(p, label, 50, std::min(y - 6, base - 10), mono9, pal.dim);
    };
    if (!showDeviation) {
        for (double d : {0.0, -20.0, -40.0, -60.0}) {
            const double f = std::clamp((d + 60) / 60, 0.0, 1.0);
            scaleLine(base - f * meterH, d == 0, d == 0 ? QStringLiteral("0") : QString::fromStdString(formatC("%.0f", d)));
        }
    } else {
        for (int i = -2; i <= 2; ++i) {
            const double v = i * span / 2;
            const double y = mid - std::clamp(v / span, -1.0, 1.0) * meterH / 2;
            scaleLine(y, i == 0, i == 0 ? QStringLiteral("ref") : QString::fromStdString(formatC("%+.0f", v)));
        }
    }

    double gap = colW / 4;
    if (gap < 1) gap = 1;
    const double barW = std::max(colW - gap, 2.0);
    const auto meterX = [&](std::int64_t c) { return gutter + static_cast<double>(c) * colW + (colW - barW) / 2; };
    const auto yOf = [&](double amp) { return base - std::clamp((dB(amp) + 60) / 60, 0.0, 1.0) * meterH; };
    // The deviation a channel shows, if any.
    const auto deviationOf = [&](const Reading& r) -> std::optional<double> {
        if (roundTrip) {
            if (r.latency >= 0 && r.latencyRef >= 0) return r.latencyDelta;
        } else if (r.hasLevel() && r.hasReference()) {
            return r.deviation();
        }
        return std::nullopt;
    };

    const Clock::time_point now = Clock::now();
    const auto flashing = [&](std::int64_t c) { return flashUntil[static_cast<std::size_t>(c)] > now; };

    // Peaks and bars lie on the meter's ground, or on a flash's tint when it flashes.
    std::vector<QRectF> grounds, peaks, bars, tintedPeaks, tintedBars, clips, outs, holds, clipHolds;
    std::vector<Flash> flashes;
    const auto reserve = static_cast<std::size_t>(n);
    grounds.reserve(reserve);
    bars.reserve(reserve);
    holds.reserve(reserve);
    bool anyReference = false;

    for (std::int64_t c = 0; c < n; ++c) {
        const auto i = static_cast<std::size_t>(c);
        const Reading r = a->reading(c);
        const QRectF meter(meterX(c), 6, barW, meterH);
        grounds.push_back(meter);

        const bool flash = flashing(c);
        if (flash) {
            const double remaining = std::chrono::duration<double>(flashUntil[i] - now).count();
            flashes.push_back({meter, std::nullopt,
                               withAlpha(faultColour(pal, flashKind[i]), std::min(1.0, 2 * remaining / flashSeconds))});
        }
        auto& barList = flash ? tintedBars : bars;
        auto& peakList = flash ? tintedPeaks : peaks;

        if (roundTrip ? r.latencyRef >= 0 : r.hasReference()) anyReference = true;

        if (showDeviation) {
            hold[i] = 0;
            holdAge[i] = 0;
            const auto v = deviationOf(r);
            if (!v) continue;
            const double y = mid - std::clamp(*v / span, -1.0, 1.0) * meterH / 2;
            const QRectF bar(meter.x(), std::min(y, mid), barW, std::max(std::abs(y - mid), 2.0));
            (std::abs(*v) > tol ? outs : barList).push_back(bar);
            continue;
        }

        fall[i] = r.peak > 0.8 * fall[i] ? r.peak : 0.8 * fall[i];
        if (roundTrip && r.held > 1.01 * lastHeld[i] + 1e-6) fall[i] = std::max(fall[i], r.held);
        lastHeld[i] = r.held;
        if (fall[i] < 1e-5) fall[i] = 0;

        const bool live = r.active || r.recent || (roundTrip && (r.peak > 0 || hold[i] > 0));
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
            if (holdAge[i] >= 46) hold[i] = std::max(0.9 * hold[i], r.peak);
        }
        if (roundTrip) {
            hold[i] = std::max(hold[i], r.held);
            if (hold[i] < 1e-4) continue;
        }

        const double top = yOf(roundTrip ? fall[i] : r.rms);
        const QRectF bar(meter.x(), top, barW, base - top);
        const double yFall = yOf(fall[i]);
        if (!roundTrip && fall[i] > 0 && yFall < top) peakList.emplace_back(meter.x(), yFall, barW, top - yFall);
        if (flash) {
            const double from = std::min(yFall, top);
            flashes.back().bar = QRectF(meter.x(), from, barW, base - from);
        }
        const QRectF holdLine(meter.x(), yOf(hold[i]) - 1.5, barW, 3);
        (r.clipping ? clips : barList).push_back(bar);
        (r.clipping ? clipHolds : holds).push_back(holdLine);
    }

    fillRects(p, grounds, pal.meterOff);
    for (const Flash& f : flashes) fillRects(p, {f.frame}, over(f.colour, f.colour.alphaF() * 0.35, pal.meterOff));
    fillRects(p, peaks, over(pal.ok, 0.4, pal.meterOff));
    fillRects(p, tintedPeaks, withAlpha(pal.ok, 0.4));
    fillRects(p, bars, over(pal.ok, 0.85, pal.meterOff));
    fillRects(p, tintedBars, withAlpha(pal.ok, 0.85));
    fillRects(p, clips, pal.bad);
    fillRects(p, outs, outColour);
    for (const Flash& f : flashes) {
        if (f.bar) fillRects(p, {*f.bar}, f.colour);
    }
    fillRects(p, holds, pal.hold);
    fillRects(p, clipHolds, pal.bad);

    if (showDeviation && !anyReference) {
        QString message;
        if (roundTrip) {
            message = QStringLiteral("no reference yet — the round trip of every channel is compared once a few pulses are in");
        } else if (a->levelCheck) {
            message = QStringLiteral("no reference yet — it is taken 5 s after the start, or press Calibrate levels");
        } else {
            message = QStringLiteral("no level to compare in this signal mode");
        }
        drawCentred(p, message, plotW / 2 + gutter, mid - 14, Fonts::ui(11), pal.faint);
    }

    const std::int64_t labelStep = colW >= 16 ? 1 : (colW >= 8 ? 4 : 8);
    for (std::int64_t c = 0; c < n; c += labelStep) {
        const auto i = static_cast<std::size_t>(c);
        const Reading r = a->reading(c);
        const double x = gutter + static_cast<double>(c) * colW + colW / 2;
        drawCentred(p, QString::number(c + 1), x, base + 2, mono9, r.clipping ? pal.badUi : pal.dim);
        if (!valuesFit) continue;
        QString text;
        QColor colour;
        if (showDeviation) {
            if (const auto v = deviationOf(r)) {
                text = QString::fromStdString(fmtSigned(*v, 1));
                colour = std::abs(*v) > tol ? outColour : pal.text;
            } else {
                text = dash;
                colour = pal.faint;
            }
        } else {
            if (roundTrip && hold[i] > 0) {
                text = fmt1(dB(hold[i]));
                colour = r.clipping ? pal.badUi : pal.text;
            } else if (r.active) {
                text = fmt1(r.hasLevel() ? r.level : dB(r.rms));
                colour = r.clipping ? pal.badUi : pal.text;
            } else {
                text = dash;
                colour = pal.faint;
            }
            if (flashing(c)) {
                text = QString::fromStdString(std::string(shortCode(flashKind[i]))).trimmed();
                colour = faultColour(pal, flashKind[i]);
            }
        }
        drawCentred(p, text, x, base + 13, mono9, colour);
    }

    QString unit;
    if (!showDeviation) {
        unit = roundTrip ? QStringLiteral("pk dBFS") : QStringLiteral("dBFS");
    } else {
        unit = roundTrip ? QStringLiteral("Δ smp") : QStringLiteral("Δ dB");
    }
    drawText(p, unit, QPointF(6, base + 4), mono9, pal.dim);
}

QString MeterBridgeView::stringForToolTip(std::int64_t u) const {
    const std::shared_ptr<Analysis> a = analysis.lock();
    if (!a || u - 1 < 0 || u - 1 >= a->nch) return {};
    const Reading r = a->reading(u - 1);
    const int ch = static_cast<int>(u);
    std::string s;
    if (a->latencyCheck) {
        if (!(r.latency >= 0)) return QString::fromStdString("Channel " + std::to_string(ch) + ": no pulse back yet");
        const double sr = a->sr;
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
    if (tipColW > 0 && at.x() >= gutter && at.y() >= 0 && at.y() < tipH) {
        const auto c = static_cast<std::int64_t>(std::floor((at.x() - gutter) / tipColW));
        if (c >= 0 && c < tipCount) {
            text = stringForToolTip(c + 1);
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
