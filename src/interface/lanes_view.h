// The scrolling waveform display: one lane per input channel with its
// min/max envelope, RMS and finding marks, a gutter with the channel number
// and level, and a time ruler. Reads the run's Analysis through a weak
// reference; owns no timer beyond the deferred single click.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <tuple>
#include <vector>

#include <QColor>
#include <QRectF>
#include <QString>
#include <QWidget>

#include "analysis/ring.h"
#include "interface/layer_cache.h"
#include "quorvadel.h"

class QPainter;

namespace qv {

class Analysis;
struct Palette;
struct Reading;

class LanesView final : public QWidget {
    Q_OBJECT
public:
    explicit LanesView(QWidget* parent = nullptr);
    ~LanesView() override;

    std::weak_ptr<Analysis> analysis;
    std::int64_t nch = 2;
    double windowSec = 10;
    double gain = 1;
    bool frozen = false;
    std::int64_t focus = -1;
    QString noDataText = QStringLiteral("no signal — press Start");
    std::array<std::int64_t, MAXCH> faultsPerChannel{};
    // Asked to show one channel alone, or -1 for all.
    std::function<void(std::int64_t channel)> onFocus;
    // Asked for a raw snapshot at a sample position of a channel.
    std::function<void(std::int64_t sample, std::int64_t channel)> onClickTime;

    static constexpr double gutter = 60;
    static constexpr double ruler = 16;
    static constexpr std::int64_t maxLanes = 16;

    std::int64_t firstLane = 0;

    // Draws the whole view at its current size (paintEvent and pictures).
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;

private:
    struct Layout;
    struct Wave;
    std::vector<std::int64_t> laneList() const;
    QRectF laneRect(std::int64_t channel) const;
    Layout layout(const Analysis& a, std::vector<std::int64_t> lanes) const;
    // The draw passes. The backdrop holds what stays until the size, the lanes
    // shown or the window change: the ground, the lanes' grounds and the ruler.
    void drawBackdrop(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawLaneGround(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m) const;
    void drawLaneEdges(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m) const;
    void drawLane(QPainter& p, const Palette& pal, const Analysis& a, const Layout& l, std::int64_t m,
                  bool layered);
    void drawWave(QPainter& p, const Palette& pal, const Analysis& a, const Layout& l, std::int64_t m,
                  const QColor& barColour);
    std::int64_t readSlots(const Ring& ring, const Layout& l, std::int64_t ch, std::vector<Ring::Entry>& out) const;
    void traceWave(const Layout& l, std::int64_t m, std::int64_t from, Wave& w) const;
    void drawGutter(QPainter& p, const Palette& pal, const Layout& l, std::int64_t m, const Reading& reading) const;
    void drawSparseLabels(QPainter& p, const Analysis& a, const Layout& l) const;
    void drawScrollBar(QPainter& p, const Palette& pal, const Layout& l) const;
    void drawRuler(QPainter& p, const Palette& pal, double W, double H) const;
    std::int64_t faultsOf(std::int64_t channel) const;
    QColor labelColour(const Palette& pal, std::int64_t channel, const Reading& r) const;
    void runClick(QPointF p);

    using BackdropKey = std::tuple<std::int64_t, double, QString>;  // lanes, window, palette
    LayerCache<BackdropKey> backdrop_;
    std::vector<Wave> waves_;  // per lane shown

    double scrollRest = 0;
    // Raised at every press: a deferred click whose generation is stale does nothing.
    std::uint64_t clickGeneration = 0;
};

} // namespace qv
