// One row of round trips: per channel the measured delay in milliseconds
// and how far it moved since the start; narrow columns group equal
// neighbours and list the channels that moved on a second line.
#pragma once

#include <cstdint>
#include <memory>

#include <QWidget>

class QPainter;

namespace qv {

class Analysis;

class DelayStripView final : public QWidget {
    Q_OBJECT
public:
    explicit DelayStripView(QWidget* parent = nullptr);

    std::weak_ptr<Analysis> analysis;
    std::int64_t nch = 2;

    static constexpr double gutter = 60;
    static constexpr double wantedHeight = 46;

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv
