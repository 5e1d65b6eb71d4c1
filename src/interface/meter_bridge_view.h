// A strip of per-channel meters drawn from the live readings: the level
// bridge (RMS or falling peak with a hold line) or the deviation bridge
// (level against the reference, or round-trip drift against its tolerance).
// Fall, hold and flash state advance only as the view draws.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <memory>

#include <QColor>
#include <QString>
#include <QWidget>

#include "findings/fault.h"
#include "quorvadel.h"

class QPainter;

namespace qv {

class Analysis;
struct Palette;

class MeterBridgeView final : public QWidget {
    Q_OBJECT
public:
    using Clock = std::chrono::steady_clock;

    explicit MeterBridgeView(QWidget* parent = nullptr);

    std::weak_ptr<Analysis> analysis;
    std::int64_t nch = 2;
    bool showDeviation = false;
    double tolerance = 3;  // dB

    static constexpr double gutter = 60;
    static constexpr double floorDB = -60;
    static constexpr double spanDB = 6;
    static constexpr double flashSeconds = 2;

    // Starts a flash of the kind's colour; a negative channel flashes every meter.
    void flag(std::int64_t channel, Fault kind);

    // The tooltip of the meter with user data u (channel + 1); empty for none.
    QString stringForToolTip(std::int64_t u) const;

    // Draws the whole view at its current size and advances the fall and hold state.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout;
    struct Meters;
    Layout layout(const Analysis* a, const Palette& pal) const;
    // The draw passes, in their order; advanceMeters moves the fall and hold state on.
    void drawScale(QPainter& p, const Palette& pal, const Layout& l) const;
    Meters advanceMeters(const Analysis& a, const Palette& pal, const Layout& l, Clock::time_point now);
    static void drawMeters(QPainter& p, const Palette& pal, const Meters& m, const QColor& outColour);
    static void drawNoReference(QPainter& p, const Palette& pal, const Layout& l, bool levelCheck);
    void drawValues(QPainter& p, const Analysis& a, const Palette& pal, const Layout& l, Clock::time_point now) const;
    void drawUnit(QPainter& p, const Palette& pal, const Layout& l) const;

    std::array<double, MAXCH> hold{};
    std::array<std::int64_t, MAXCH> holdAge{};
    std::array<double, MAXCH> fall{};
    std::array<double, MAXCH> lastHeld{};
    std::array<Clock::time_point, MAXCH> flashUntil;
    std::array<Fault, MAXCH> flashKind;

    // The tooltip layout of the last draw: one column per shown channel.
    std::int64_t tipCount = 0;
    double tipColW = 0;
    double tipH = 0;
};

}  // namespace qv
