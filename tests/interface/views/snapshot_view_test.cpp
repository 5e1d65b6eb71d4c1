// The snapshot view of snapshots cut from a real analysis' ring.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QNativeGestureEvent>
#include <QPointingDevice>
#include <QTest>
#include <QWheelEvent>

#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "findings/snapshot.h"
#include "interface/snapshot_view.h"
#include "interface/theme.h"
#include "tests/interface/views/tone_run.h"
#include "tests/interface/views/view_test_support.h"

namespace qv {
namespace {

using namespace viewtest;

// Six seconds of the generator's tone through the real analysis.
std::shared_ptr<Analysis> toneRun() {
    ToneRun run(1, 0.1);
    run.play(563);
    return run.a;
}

// 30 ms of detail whose event lies one third in, as the controller cuts it.
Snapshot cut(const Analysis& a, bool wide) {
    const Ring& ring = a.ring;
    const std::int64_t start = ring.rawPos() - 4000;
    Snapshot s{0, sr, start, start + 480, ring.slice(0, start, 1440), {}, {}, 0, 0};
    if (wide) {
        // 5 s of 32-sample buckets around the event; NaN where no audio came yet.
        const std::int64_t b = ring.bucket();
        const std::int64_t first = (s.eventAt - static_cast<std::int64_t>(2.5 * sr)) / b;
        for (std::int64_t k = 0; k < static_cast<std::int64_t>(5 * sr) / b; ++k) {
            const std::int64_t idx = first + k;
            if (idx >= 0 && idx < ring.envPos()) {
                const Ring::Entry e = ring.env(0, idx);
                s.wideLo.push_back(e.lo);
                s.wideHi.push_back(e.hi);
            } else {
                s.wideLo.push_back(std::numeric_limits<float>::quiet_NaN());
                s.wideHi.push_back(std::numeric_limits<float>::quiet_NaN());
            }
        }
        s.wideStart = first * b;
        s.wideBucket = b;
    }
    return s;
}

// Plot x 6 … 594 (588 wide), y 27 … 305; samples between 30 and 291.
constexpr int W = 600;
constexpr int H = 300 + 16;
constexpr double plotX = 6, plotW = W - 12;
constexpr double top = 22 + 5 + 3;
constexpr double bottom = 22 + 5 + (H - 22 - 11) - 14;

// Columns of the axis strip's top row that carry a tick.
std::vector<int> ticks(const QImage& img, const Palette& pal) {
    std::vector<int> xs;
    for (int x = 0; x < W; ++x)
        if (near(img.pixelColor(x, static_cast<int>(bottom) + 1), pal.tick, 2)) xs.push_back(x);
    return xs;
}

class SnapshotFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { run = toneRun(); }
    static void TearDownTestSuite() { run.reset(); }
    void SetUp() override { view.resize(W, H); }

    static std::shared_ptr<Analysis> run;
    SnapshotView view;
    const Palette pal = Theme::current();
};
std::shared_ptr<Analysis> SnapshotFixture::run;

TEST_F(SnapshotFixture, EventLineOneThirdInThenMidwayAtFullZoomOut) {
    view.setSnapshot(cut(*run, true));
    view.title = QStringLiteral("Dropout");
    QImage img = picture(view);
    const QColor line = over(pal.markerUI, 0.45, pal.lane);
    const int x = static_cast<int>(plotX + plotW / 3);
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>(top) + 20), line, 3));
    EXPECT_FALSE(near(img.pixelColor(x - 3, static_cast<int>(top) + 20), line, 3));
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>(top) + 3), pal.markerUI, 3));     // upper tab
    EXPECT_TRUE(near(img.pixelColor(x, static_cast<int>(bottom) - 3), pal.markerUI, 3));  // lower tab
    // 30 ms with the event a third in: ticks every 5 ms from -5 to +15 (-10 lies on the edge).
    const std::vector<int> xs = ticks(img, pal);
    ASSERT_EQ(xs.size(), 5u);
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(xs[static_cast<std::size_t>(k)], x + (k - 1) * 5.0 / 30 * plotW, 1);

    view.zoomTo(5);
    EXPECT_EQ(view.span(), 5 * sr);
    img = picture(view);
    const int middle = static_cast<int>(plotX + plotW / 2);
    EXPECT_TRUE(near(img.pixelColor(middle, static_cast<int>(top) + 20), line, 3));
    // 5 s: every 500 ms from -2 s to +2 s.
    EXPECT_EQ(ticks(img, pal).size(), 9u);
    // The tone's overview fills the columns before the event.
    const QColor wave = pal.wave;
    const double mid = top + 0.5 * (bottom - top);
    EXPECT_TRUE(near(img.pixelColor(middle - 100, static_cast<int>(mid) - 8), wave, 4));
    // After the newest audio the overview is NaN: those columns stay empty.
    EXPECT_TRUE(near(img.pixelColor(W - 20, static_cast<int>(mid) - 8), pal.lane, 2));
}

TEST_F(SnapshotFixture, ZoomLimits) {
    struct Case {
        bool wide;
        double seconds;
        double span;
    };
    const Case cases[] = {
        {false, 5, 1440}, {false, 0, 96}, {false, 0.01, 480}, {true, 5, 240000}, {true, 60, 240000}, {true, 0, 96},
    };
    for (const Case& c : cases) {
        view.setSnapshot(std::nullopt);
        view.setSnapshot(cut(*run, c.wide));
        view.zoomTo(c.seconds);
        EXPECT_DOUBLE_EQ(view.span(), c.span) << c.wide << " " << c.seconds;
    }
}

TEST_F(SnapshotFixture, SameMomentKeepsTheZoomAnotherResetsIt) {
    view.setSnapshot(cut(*run, false));
    view.zoomTo(0.01);
    view.setSnapshot(cut(*run, true));  // the same row, now with its overview
    EXPECT_EQ(view.span(), 480);
    EXPECT_FALSE(view.toolTip().isEmpty());
    Snapshot later = cut(*run, true);
    later.eventAt += 1;
    view.setSnapshot(later);
    EXPECT_EQ(view.span(), 0);
    view.zoomTo(0.01);
    view.setSnapshot(std::nullopt);
    EXPECT_EQ(view.span(), 0);
    EXPECT_TRUE(view.toolTip().isEmpty());
}

TEST_F(SnapshotFixture, WheelPinchAndDoubleClick) {
    view.setSnapshot(cut(*run, true));
    const auto wheel = [&](QPoint pixel, QPoint angle) {
        QWheelEvent ev(QPointF(100, 100), QPointF(100, 100), pixel, angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &ev);
    };
    wheel({}, {0, -120});  // a notch towards the user zooms out
    EXPECT_NEAR(view.span(), 1440 * std::exp(0.16), 1e-6);
    wheel({0, 50}, {0, 120});  // precise deltas are taken as they come
    EXPECT_NEAR(view.span(), 1440 * std::exp(0.16) * std::exp(-1.0), 1e-6);
    const double before = view.span();
    QNativeGestureEvent pinch(Qt::ZoomNativeGesture, QPointingDevice::primaryPointingDevice(), 2, QPointF(100, 100),
                              QPointF(100, 100), QPointF(100, 100), 1.0, QPointF(), 0);
    QApplication::sendEvent(&view, &pinch);
    EXPECT_NEAR(view.span(), before / 2, 1e-6);
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_NEAR(view.span(), before / 2, 1e-6);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(100, 100));
    EXPECT_EQ(view.span(), 0);
}

// Samples drawn as points lie on the same scale as the event line.
TEST(SnapshotView, SamplePointsMeetTheEventLine) {
    const Palette pal = Theme::current();
    SnapshotView view;
    view.resize(W, H);
    std::vector<float> data(1440, 0.0f);
    data[1296] = 0.9f;  // a spike at the event, nine tenths in
    view.setSnapshot(Snapshot{0, sr, 0, 1296, data, {}, {}, 0, 0});
    view.zoomTo(0);  // 2 ms: 96 samples as points
    const QImage img = picture(view);
    const double markerX = plotX + plotW * 0.9;
    // The highest drawn point of the trace is the spike (left of the span label).
    for (int y = static_cast<int>(top) + 8; y < static_cast<int>(bottom); ++y) {
        std::vector<int> xs;
        for (int x = static_cast<int>(plotX) + 1; x < static_cast<int>(plotX + plotW) - 45; ++x)
            if (near(img.pixelColor(x, y), pal.wave, 40)) xs.push_back(x);
        if (xs.empty()) continue;
        EXPECT_NEAR((xs.front() + xs.back()) / 2.0, markerX, 1.5);
        return;
    }
    FAIL() << "no trace drawn";
}

TEST(SnapshotView, EmptyViewAsksForAnEntry) {
    const Palette pal = Theme::current();
    SnapshotView view;
    view.resize(W, H);
    QImage img = picture(view);
    const int textY = static_cast<int>(22 + (H - 22) / 2.0 - 6);
    int ink = 0;
    for (int y = textY; y < textY + 14; ++y)
        for (int x = 12; x < 300; ++x)
            if (near(img.pixelColor(x, y), pal.faint, 30)) ++ink;
    EXPECT_GT(ink, 20);
    // A body lower than 30 points: the text moves into the head.
    view.resize(W, 45);
    img = picture(view);
    ink = 0;
    for (int y = 3; y < 20; ++y)
        for (int x = 100; x < W - 10; ++x)
            if (near(img.pixelColor(x, y), pal.faint, 30)) ++ink;
    EXPECT_GT(ink, 20);
    for (int y = 24; y < 45; ++y)
        for (int x = 0; x < W; ++x) ASSERT_FALSE(near(img.pixelColor(x, y), pal.faint, 10)) << x << "," << y;
}

}  // namespace
}  // namespace qv
