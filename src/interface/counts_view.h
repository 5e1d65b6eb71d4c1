// The "Errors" panel: one line per kind of finding with a coloured dot, its
// name and its count; a click on a line adds the kind to, or removes it from,
// the set the log list is filtered to.
#pragma once

#include <QWidget>
#include <cstdint>
#include <functional>
#include <set>
#include <vector>

#include "findings/fault.h"

class QPainter;

namespace qv {

class CountsView final : public QWidget {
    Q_OBJECT
public:
    explicit CountsView(QWidget* parent = nullptr);

    // Written by the test controller, which then asks for a redraw.
    std::vector<std::int64_t> counts = std::vector<std::int64_t>(faultCount, 0);  // by raw value; missing = 0
    bool everRan = false;
    std::set<int> filter;  // raw values the log is filtered to; empty = no filter
    // Called with the new filter after each change.
    std::function<void(const std::set<int>& filter)> onFilter;

    static constexpr qreal rowH = 19;
    static qreal wantedHeight();

    // The count of a kind; a list shorter than the kinds reads as 0 past its end.
    std::int64_t count(int raw) const;

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    void click(QPointF at);
};

}  // namespace qv
