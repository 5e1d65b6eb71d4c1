// One bar across the whole run: a coloured mark for every log row at its time,
// a time scale and a marker on the selected row; a click picks the row
// nearest in time.
#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <tuple>
#include <vector>

#include "findings/entry.h"
#include "interface/layer_cache.h"

class QPainter;

namespace qv {

struct Palette;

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
    bool running() const;
    static std::int64_t slotCount(const QRectF& bar);
    // A row's x on the bar, from its left end.
    double at(const Entry& e, const QRectF& bar) const;
    // The draw passes: the bar with its scale and marks, then the selection over it.
    void drawBar(QPainter& p, const Palette& pal);
    void drawTicks(QPainter& p, const Palette& pal, const QRectF& bar) const;
    void drawMarks(QPainter& p, const Palette& pal, const QRectF& bar);
    void drawSelection(QPainter& p, const Palette& pal) const;
    void click(QPointF at);

    std::vector<std::int8_t> slots_;  // kind per point of bar width, -1 empty; kept between draws
    QImage strip_;                    // the marks, one pixel per slot
    // The rows are held, so that a new list never takes the address of the one drawn.
    using BarKey = std::tuple<double, Date, EntryRows, QString>;
    LayerCache<BarKey> bar_;
};

}  // namespace qv
