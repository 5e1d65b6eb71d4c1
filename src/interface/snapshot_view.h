// The waveform of one channel around one finding: the raw detail samples
// and, once filled, a min/max overview of a few seconds around them. Zooms
// from 2 ms out to the whole overview; the event is a vertical line.
#pragma once

#include <optional>

#include <QString>
#include <QWidget>

#include "findings/snapshot.h"

class QPainter;
class QRectF;

namespace qv {

struct Palette;

class SnapshotView final : public QWidget {
    Q_OBJECT
public:
    explicit SnapshotView(QWidget* parent = nullptr);

    // Stores the snapshot; another moment or channel (or none) goes back to the detail span.
    void setSnapshot(std::optional<Snapshot> snapshot);
    const std::optional<Snapshot>& snapshot() const { return snapshot_; }

    // Stored only; the owner asks for the redraw.
    QString title;
    QString subtitle;

    // Shows that many seconds across the plot (within the zoom limits).
    void zoomTo(double seconds);
    // Samples across the plot; 0 while the view shows the detail data's length.
    double span() const { return span_; }

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    struct Layout;
    Layout layout() const;
    // The draw passes, in their order; the plot's are drawn only with data.
    void drawEmpty(QPainter& p, const Palette& pal, const QString& shownTitle, const QRectF& content) const;
    void drawPlotGround(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawOverview(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawSamples(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawEventTabs(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawAxis(QPainter& p, const Palette& pal, const Layout& l) const;

    void zoom(double factor);
    double maxSpan() const;

    std::optional<Snapshot> snapshot_;
    double span_ = 0;
};

}  // namespace qv
