// The round-trip panel: the measured round trip of the audio link with its
// parts, per group of channels when channels differ, and polarity; without a
// measurement it explains how to get one. Draws inside a section of its column.
#pragma once

#include <QString>
#include <QWidget>
#include <chrono>
#include <cstdint>
#include <variant>

#include "interface/round_trip_figures.h"

class QColor;
class QPainter;

namespace qv {

class RoundTripView final : public QWidget {
    Q_OBJECT
public:
    // Nothing measured.
    struct Idle {};
    // A run is measuring, but no pulse has come back yet.
    struct Waiting {};
    // A run is measuring the round trip now.
    struct Live {
        RoundTripFigures figures;
    };
    // No measurement running: the last result, when it was measured and the input buffer then.
    struct Last {
        RoundTripFigures figures;
        std::chrono::system_clock::time_point date;
        std::int64_t buffer = 0;
    };
    using State = std::variant<Idle, Live, Last, Waiting>;

    explicit RoundTripView(QWidget* parent = nullptr);

    // Written by the test controller; setting a field does not redraw by itself.
    State state = Idle{};
    bool runningOther = false;

    static constexpr qreal wantedHeight = 104;
    // Extra height for the per-group rows.
    static qreal roomFor(std::int64_t groups);

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal figures(QPainter& p, const RoundTripFigures& f, bool live);
    void wrapped(QPainter& p, const QString& text, qreal y, const QColor& colour);
};

}  // namespace qv
