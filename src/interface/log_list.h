// The findings log, one 17-point row per entry (time code, short code, channel,
// description). It is the document widget of a scroll area and draws only the
// rows that meet the region asked for; a click selects a row, and a tooltip
// shows the whole row.
#pragma once

#include <QRectF>
#include <QString>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <vector>

#include "findings/entry.h"

class QPainter;

namespace qv {

class LogList final : public QWidget {
    Q_OBJECT
public:
    explicit LogList(QWidget* parent = nullptr);

    // The rows, top to bottom (an empty list when none). Setting them grows
    // the view to hold every row and redraws; the list is shared, not copied.
    const std::vector<Entry>& rows() const;
    void setRows(EntryRows rows);

    // Written by the test controller, which then asks for a redraw.
    std::int64_t selected = -1;  // index into rows, -1 for none
    // Gives a row's time code; without it the time of day at 25 frames per second.
    std::function<QString(const Entry& entry)> timecodeFor;
    // Called with the index of the clicked row.
    std::function<void(std::int64_t index)> onSelect;

    static constexpr qreal rowH = 17;

    // The whole row as its tooltip shows it; empty outside the rows.
    QString stringForToolTip(QPointF point) const;

    // Draws the rows that meet `dirty`.
    void paint(QPainter& p, const QRectF& dirty);

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    QString timecodeText(const Entry& e) const;
    std::int64_t rowAt(qreal y) const;

    EntryRows rows_;
};

}  // namespace qv
