// One bar across the whole run: a coloured mark for every log row at its time,
// a time scale and a marker on the selected row; a click picks the row
// nearest in time.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "findings/entry.h"

class QPainter;

namespace qv {

class TimelineView final : public QWidget {
    Q_OBJECT
public:
    explicit TimelineView(QWidget* parent = nullptr);

    // Written by the test controller, which then asks for a redraw.
    double duration = 0;                               // seconds of run shown
    Date start = std::chrono::system_clock::now();     // a row's time is elapsed from here
    EntryRows entries;                                 // shared with the log list; null: none
    std::int64_t selected = -1;                        // index into entries, -1 for none
    // Called with the index of the row a click chose; the view leaves `selected` alone.
    std::function<void(std::int64_t index)> onSelect;

    // The bar, in view coordinates.
    QRectF bar() const;
    // Seconds between ticks for a run of `duration` seconds.
    static double tickStep(double duration);

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void click(QPointF at);
    std::vector<std::int8_t> slots_;  // kind per point of bar width, -1 empty; kept between draws
    QImage strip_;                    // the marks, one pixel per slot
};

}  // namespace qv
