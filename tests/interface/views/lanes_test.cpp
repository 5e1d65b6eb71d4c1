// The waveform lanes drawn from a real analysis of generator audio.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QObject>
#include <QStyleHints>
#include <QTest>
#include <QWheelEvent>

#include <atomic>
#include <cmath>
#include <thread>
#include <memory>
#include <optional>
#include <vector>

#include "analysis/analysis.h"
#include "findings/fault.h"
#include "interface/lanes_view.h"
#include "interface/theme.h"
#include "tests/interface/views/tone_run.h"
#include "tests/interface/views/view_test_support.h"
#include "interface/weak_callback.h"

namespace qv {
namespace {

using namespace viewtest;

// Plot 1000 points wide, two lanes of 200.
constexpr int W = 1060;
constexpr int H = 416;

// x of something that happened `ago` seconds before the newest bucket.
double xAgo(double ago, double windowSec) { return W - ago / windowSec * (W - 60); }

class LanesFixture : public ::testing::Test {
protected:
    void SetUp() override {
        run.play(375);  // 4 s
        dropAt = run.a->pos.load();
        run.drop(9600);  // 0.2 s lost
        run.play(188);  // about 2 s more
        view.resize(W, H);
        view.analysis = run.a;
        view.nch = 2;
    }
    double agoOf(std::int64_t position) const {
        return static_cast<double>(run.a->ring.envPos() * run.a->ring.bucket() - position) / sr;
    }

    ToneRun run{2, 0.1};
    std::int64_t dropAt = 0;
    LanesView view;
    const Palette pal = Theme::current();
};

TEST_F(LanesFixture, DropoutIsMarkedInEveryLaneAtItsTime) {
    const QImage img = picture(view);
    const double x0 = xAgo(agoOf(dropAt), 10);
    const double x1 = xAgo(agoOf(dropAt + 9600), 10);
    ASSERT_NEAR(x1 - x0, 20, 1);  // 0.2 s of a 10 s window over 1000 points
    for (int lane = 0; lane < 2; ++lane) {
        const int top = lane * 200;
        for (int x = static_cast<int>(x0) + 2; x <= static_cast<int>(x1) - 2; ++x) {
            EXPECT_TRUE(near(img.pixelColor(x, top + 1), pal.bad)) << "lane " << lane << " x " << x;
            EXPECT_TRUE(near(img.pixelColor(x, top + 198), pal.bad)) << "lane " << lane << " x " << x;
        }
        const QColor laneGround = lane == 0 ? pal.lane : pal.laneAlt;
        const QColor laneTint =
            over(QColor::fromRgbF(pal.bad.redF(), pal.bad.greenF(), pal.bad.blueF(), 0.16), laneGround);
        EXPECT_TRUE(near(img.pixelColor(static_cast<int>((x0 + x1) / 2), top + 30), laneTint, 4));
        // No mark where the tone ran without fault.
        for (int x : {static_cast<int>(x0) - 40, static_cast<int>(x1) + 40}) {
            EXPECT_TRUE(near(img.pixelColor(x, top + 1), laneGround)) << "lane " << lane << " x " << x;
        }
    }
}

TEST_F(LanesFixture, WaveformBarsFollowTheToneAndTheGain) {
    // The tone's peak is 0.1 of full scale; a lane's largest excursion is 98 points.
    const int x = static_cast<int>(xAgo(agoOf(dropAt) + 1.0, 10));
    const int mid = 100;
    QImage img = picture(view);
    EXPECT_TRUE(near(img.pixelColor(x, mid - 9), pal.wave, 6));        // bar 9.8 up, beyond the RMS
    EXPECT_TRUE(near(img.pixelColor(x, mid - 3), pal.waveDim, 6));     // the buckets' RMS, about 7 up
    EXPECT_TRUE(near(img.pixelColor(x, mid - 13), pal.lane, 2));       // beyond the peak
    view.gain = 4;
    img = picture(view);
    EXPECT_TRUE(near(img.pixelColor(x, mid - 36), pal.wave, 6));
    EXPECT_TRUE(near(img.pixelColor(x, mid - 44), pal.lane, 2));
    // Before the run began only the 1-point line through the middle is drawn.
    const int before = static_cast<int>(xAgo(agoOf(0) + 1.0, 10));
    EXPECT_TRUE(near(img.pixelColor(before, mid - 8), pal.lane, 2));
}

TEST_F(LanesFixture, MarkPriorityAndUnmarkedKinds) {
    Ring& ring = run.a->ring;
    const std::int64_t back = 1500;  // one second of 32-sample buckets
    const std::int64_t index = ring.envPos() - back;
    for (std::int64_t i = index - 10; i <= index + 10; ++i) {
        ring.mark(0, i, static_cast<std::uint16_t>((1u << rawValue(Fault::clip)) | (1u << rawValue(Fault::glitch))));
        ring.mark(1, i, static_cast<std::uint16_t>(1u << rawValue(Fault::overload)));
    }
    const QImage img = picture(view);
    const int x = static_cast<int>(xAgo(1.0, 10));
    EXPECT_TRUE(near(img.pixelColor(x, 1), pal.warn));
    EXPECT_TRUE(near(img.pixelColor(x, 201), pal.laneAlt));
}

// A mark put on audio already drawn, with no audio since, shows at the next draw.
TEST_F(LanesFixture, MarkOnDrawnAudioShowsAtTheNextDraw) {
    const int x = static_cast<int>(xAgo(1.0, 10));
    EXPECT_TRUE(near(picture(view).pixelColor(x, 1), pal.lane));
    Ring& ring = run.a->ring;
    for (std::int64_t i = ring.envPos() - 1510; i <= ring.envPos() - 1490; ++i)
        ring.mark(0, i, static_cast<std::uint16_t>(1u << rawValue(Fault::clip)));
    EXPECT_TRUE(near(picture(view).pixelColor(x, 1), pal.bad));
}

TEST_F(LanesFixture, RulerTicksStopShortOfTheGutter) {
    struct Case {
        double windowSec;
        int ticks;  // visible ticks left of "now", whose own tick lies on the right edge
        double step;
    };
    const Case cases[] = {{1, 9, 0.1}, {2, 9, 0.2}, {10, 9, 1}, {0.5, 4, 0.1}, {30, 5, 5}, {0.3, 2, 0.1}};
    for (const Case& c : cases) {
        view.windowSec = c.windowSec;
        const QImage img = picture(view);
        const int row = H - 16 + 2;
        std::vector<int> found;
        for (int x = 55; x < W; ++x)
            if (near(img.pixelColor(x, row), pal.tick, 2)) found.push_back(x);
        ASSERT_EQ(static_cast<int>(found.size()), c.ticks) << "windowSec " << c.windowSec;
        for (int k = 1; k <= c.ticks; ++k) {
            const double x = xAgo(k * c.step, c.windowSec);
            EXPECT_NEAR(found[static_cast<std::size_t>(c.ticks - k)], x, 1.0) << "windowSec " << c.windowSec;
        }
        EXPECT_GT(found.front(), 61) << "windowSec " << c.windowSec;
        // No label spills over the gutter.
        EXPECT_EQ(pixelsNear(img, QRect(30, H - 14, 29, 13), pal.screenDim, 40), 0) << "windowSec " << c.windowSec;
    }
}

TEST_F(LanesFixture, FaultCountsColourTheGutterLabel) {
    view.faultsPerChannel[1] = 3;
    const QImage img = picture(view);
    const QRect label0(4, 94, 30, 14), label1(4, 294, 30, 14);
    EXPECT_GT(pixelsNear(img, label1, pal.badUi, 40), 3);
    EXPECT_EQ(pixelsNear(img, label0, pal.badUi, 40), 0);
    EXPECT_GT(pixelsNear(img, label0, pal.text, 40), 3);  // active channel, no findings
}

TEST_F(LanesFixture, SingleClickAsksForTheClickedMomentAndLane) {
    struct Click {
        QPoint at;
        std::optional<std::int64_t> channel;  // none: no call expected
    };
    const Click clicks[] = {{{850, 250}, 1}, {{850, 50}, 0}, {{700, H - 5}, 0}, {{30, 50}, std::nullopt}};
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    for (const Click& c : clicks) {
        std::optional<std::pair<std::int64_t, std::int64_t>> got;
        view.onClickTime = [&](std::int64_t sample, std::int64_t channel) { got = {sample, channel}; };
        QTest::mouseClick(&view, Qt::LeftButton, {}, c.at);
        EXPECT_FALSE(got.has_value());  // deferred by the double-click interval
        if (!c.channel) {
            QTest::qWait(interval + 100);
            EXPECT_FALSE(got.has_value());
            continue;
        }
        ASSERT_TRUE(QTest::qWaitFor([&] { return got.has_value(); }, interval + 2000));
        const double ago = (W - c.at.x()) / 1000.0 * 10;
        const double expected = static_cast<double>(run.a->ring.envPos() * 32) - ago * sr;
        EXPECT_NEAR(static_cast<double>(got->first), expected, 32);
        EXPECT_EQ(got->first % 32, 0);
        EXPECT_EQ(got->second, *c.channel);
    }
}

TEST_F(LanesFixture, DoubleClickFocusesAndCancelsTheSingleClick) {
    std::vector<std::int64_t> focusAsked;
    int clicks = 0;
    view.onFocus = [&](std::int64_t ch) {
        focusAsked.push_back(ch);
        view.focus = ch;
    };
    view.onClickTime = [&](std::int64_t, std::int64_t) { ++clicks; };
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 250));
    ASSERT_EQ(focusAsked, std::vector<std::int64_t>{1});
    // Focused: one lane over the whole height; a double click on it asks for all again.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    EXPECT_EQ(focusAsked, (std::vector<std::int64_t>{1, -1}));
    QTest::qWait(interval + 150);
    EXPECT_EQ(clicks, 0);
}

TEST_F(LanesFixture, NothingHappensWithoutCallbackTargetOrAnalysis) {
    const int interval = QGuiApplication::styleHints()->mouseDoubleClickInterval();
    // No callbacks at all.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    QTest::qWait(interval + 100);

    // A callback whose target is gone.
    int calls = 0;
    auto* target = new QObject;
    view.onClickTime = weakly<std::int64_t, std::int64_t>(target, [&](std::int64_t, std::int64_t) { ++calls; });
    view.onFocus = weakly<std::int64_t>(target, [&](std::int64_t) { ++calls; });
    delete target;
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    QTest::mouseDClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    QTest::qWait(interval + 100);
    EXPECT_EQ(calls, 0);

    // The analysis goes away between the click and its deferred run.
    view.onClickTime = [&](std::int64_t, std::int64_t) { ++calls; };
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(500, 50));
    run.a.reset();
    QTest::qWait(interval + 100);
    EXPECT_EQ(calls, 0);
}

// The analysis thread writes the ring and readings while the view reads them.
TEST(Lanes, DrawsWhileTheAnalysisRuns) {
    ToneRun run(4, 0.1);
    LanesView view;
    view.resize(W, H);
    view.analysis = run.a;
    view.nch = 4;
    std::atomic<bool> done{false};
    std::thread feeder([&] {
        for (int b = 0; b < 400; ++b) {
            run.play(1);
            if (b == 200) run.drop(4800);
        }
        done = true;
    });
    int draws = 0;
    while (!done || draws < 3) {
        picture(view);
        ++draws;
    }
    feeder.join();
    // Four lanes of 100: the tone's 0.1 reaches 4.8 points above the first lane's middle.
    const QImage img = picture(view);
    EXPECT_FALSE(near(img.pixelColor(W - 20, 50 - 2), Theme::current().lane, 10));
    EXPECT_TRUE(near(img.pixelColor(W - 20, 50 - 8), Theme::current().lane, 2));
}

TEST(Lanes, ViewGoneBeforeItsDeferredClick) {
    int calls = 0;
    auto* view = new LanesView;
    view->resize(W, H);
    view->onClickTime = [&](std::int64_t, std::int64_t) { ++calls; };
    QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(500, 50));
    delete view;
    QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 100);
    EXPECT_EQ(calls, 0);
}

TEST(Lanes, NoDataShowsTheTextOnTheEmptyScreen) {
    const Palette pal = Theme::current();
    LanesView view;
    view.resize(W, H);
    Analysis notSetUp;
    auto unset = std::shared_ptr<Analysis>(&notSetUp, [](Analysis*) {});
    for (const std::shared_ptr<Analysis>& a : {std::shared_ptr<Analysis>(), unset}) {
        view.analysis = a;
        const QImage img = picture(view);
        const QRect text(72, H / 2 - 8, 200, 14);
        EXPECT_GT(pixelsNear(img, text, pal.faint, 30), 5);
        EXPECT_TRUE(near(img.pixelColor(30, 100), pal.ground));
        // No lanes, no ruler.
        EXPECT_EQ(pixelsNear(img, QRect(61, H - 15, W - 70, 14), pal.ruler, 1), 0);
    }
    // A plot narrower than 5 points: the empty screen only, no text.
    ToneRun run(2, 0.1);
    run.play(10);
    view.analysis = run.a;
    view.resize(64, H);
    const QImage img = picture(view);
    EXPECT_EQ(pixelsNear(img, QRect(0, 0, 64, H), pal.faint, 30), 0);
}

TEST(Lanes, WheelScrollsTheLaneWindowOfManyChannels) {
    const Palette pal = Theme::current();
    ToneRun run(20, 0.1);
    run.play(20);
    LanesView view;
    view.resize(W, H);
    view.analysis = run.a;
    view.nch = 20;
    const auto wheel = [&](QPoint pixel, QPoint angle) {
        QWheelEvent ev(QPointF(500, 100), QPointF(500, 100), pixel, angle, Qt::NoButton, Qt::NoModifier,
                       Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &ev);
        return ev.isAccepted();
    };
    EXPECT_TRUE(wheel({}, {0, -60}));  // half a notch down: one lane
    EXPECT_EQ(view.firstLane, 1);
    EXPECT_TRUE(wheel({0, -9}, {0, -120}));  // precise: 9 points is half a lane
    EXPECT_EQ(view.firstLane, 1);
    EXPECT_TRUE(wheel({0, -9}, {0, -120}));
    EXPECT_EQ(view.firstLane, 2);
    wheel({}, {0, -1200});
    EXPECT_EQ(view.firstLane, 4);  // 20 channels, 16 lanes
    // The thumb: 16/20 of the track, from lane 4 of 20.
    const QImage img = picture(view);
    const double trackH = H - 16;
    EXPECT_TRUE(near(img.pixelColor(57, static_cast<int>(4 * trackH / 20) + 5), pal.dim));
    EXPECT_TRUE(near(img.pixelColor(57, H - 18), pal.dim));
    EXPECT_TRUE(near(img.pixelColor(57, static_cast<int>(4 * trackH / 20) - 5), pal.grid));
    wheel({}, {0, 2400});
    EXPECT_EQ(view.firstLane, 0);
    // One channel alone: no scrolling; the event goes on.
    view.focus = 3;
    EXPECT_FALSE(wheel({}, {0, -240}));
    EXPECT_EQ(view.firstLane, 0);
}

TEST(Lanes, LowLanesShowSparseLabelsAndFaultStrips) {
    const Palette pal = Theme::current();
    ToneRun run(16, 0.1);
    run.play(100);
    LanesView view;
    view.resize(W, 16 * 10 + 16);  // lanes 10 points high
    view.analysis = run.a;
    view.nch = 16;
    view.faultsPerChannel[5] = 1;
    const QImage img = picture(view);
    EXPECT_TRUE(near(img.pixelColor(4, 5 * 10 + 5), pal.bad));
    EXPECT_TRUE(near(img.pixelColor(4, 4 * 10 + 5), pal.ground));
}

}  // namespace
}  // namespace qv
