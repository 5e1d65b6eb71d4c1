// The timeline drawn from log rows at known times, and clicks that pick rows.
#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <vector>

#include "findings/entry.h"
#include "interface/theme.h"
#include "interface/timeline_view.h"
#include "tests/interface/views/view_test_support.h"
#include "interface/weak_callback.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

using namespace viewtest;

const QColor kMarker = Theme::hex(u"#3478d4");
const QColor kGrid = Theme::hex(u"#2a2a29");
// The screen's gradient runs from #181817 to #121211; every point of it lies within 4 of this.
const QColor kScreenMid = Theme::hex(u"#151514");

Entry row(Fault kind, Date start, double seconds, bool cleared = false) {
    Entry e{};
    e.kind = kind;
    e.channel = 0;
    e.wallClock = start + std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(seconds));
    e.text = "row";
    e.cleared = cleared;
    return e;
}

EntryRows rowsOf(std::vector<Entry> rows) { return std::make_shared<const std::vector<Entry>>(std::move(rows)); }

// 600 × 60: the bar is x 6 … 594 (588 points), y 27 … 43.
class TimelineBar : public ::testing::Test {
protected:
    void SetUp() override {
        view.resize(600, 60);
        view.start = start;
        view.duration = 100;
    }
    // The x of a time on the bar, as the slot it falls in.
    static int slotX(double seconds, double duration = 100) { return 6 + int(588 * (seconds / duration)); }

    Date start = std::chrono::system_clock::now();
    TimelineView view;
};

TEST_F(TimelineBar, BarGeometryFollowsTheViewSize) {
    EXPECT_EQ(view.bar(), QRectF(6, 27, 588, 16));
    view.resize(8, 30);
    EXPECT_EQ(view.bar(), QRectF(6, 27, 1, 4));
}

TEST(TimelineStep, StepsGiveAtMostNineTicksUpToTwentyHours) {
    struct Case {
        double duration, step;
    } cases[] = {{5, 1}, {10, 1}, {10.5, 5}, {35, 5}, {50, 5}, {100, 10}, {301, 60}, {3600, 600},
                 {72000, 7200}, {90000, 7200}};
    for (const auto& c : cases) EXPECT_EQ(TimelineView::tickStep(c.duration), c.step) << c.duration;
}

TEST_F(TimelineBar, MarksStandAtTheirTimeInTheirKindsColour) {
    view.entries = rowsOf({row(Fault::dropout, start, 50), row(Fault::level, start, 25)});
    const QImage img = rendered(view);
    // Serious kinds at alpha 0.95, the others at 0.55, over the screen.
    EXPECT_LE(distance(img.pixelColor(slotX(50), 35), over(kBad, 0.95, kScreenMid)), 6);
    EXPECT_LE(distance(img.pixelColor(slotX(25), 35), over(kBlue, 0.55, kScreenMid)), 6);
    // One point of width each: the neighbours are bare screen.
    EXPECT_LE(distance(img.pixelColor(slotX(50) + 1, 35), kScreenMid), 6);
    EXPECT_LE(distance(img.pixelColor(slotX(50) - 1, 35), kScreenMid), 6);
    EXPECT_LE(distance(img.pixelColor(slotX(75), 35), kScreenMid), 6);
}

TEST_F(TimelineBar, TicksStandAtWholeStepsAndNotAtTheEnd) {
    const QImage img = rendered(view);
    // Every 10 s at floor(6 + 5.88·t).
    for (int t = 10; t < 100; t += 10) {
        const int x = int(6 + 5.88 * t);
        EXPECT_LE(distance(img.pixelColor(x, 35), kGrid), 3) << t;
    }
    EXPECT_GT(distance(img.pixelColor(int(6 + 5.88 * 15), 35), kGrid), 3);
}

TEST_F(TimelineBar, TickLabelNearTheRightEndIsLeftOut) {
    // Below the bar to the right, inside the panel's frame: ground only unless a label is there.
    auto inkNearEnd = [&](double duration) {
        view.duration = duration;
        const QImage img = rendered(view);
        int ink = 0;
        for (int y = 46; y < 58; ++y)
            for (int x = 560; x < 598; ++x) ink += distance(img.pixelColor(x, y), kGround) > 40;
        return ink;
    };
    EXPECT_GT(inkNearEnd(95), 0);   // the 90 s tick at x 563 has its label
    EXPECT_EQ(inkNearEnd(91), 0);   // at x 587.5 it lies within 18 points of the end
}

TEST_F(TimelineBar, ASeriousKindTakesTheColumnFromAMildOne) {
    struct Case {
        Fault first, second;
        QColor seen;
        double alpha;
    } cases[] = {
        {Fault::gap, Fault::level, kBad, 0.95},       // gap, then level: the gap stays
        {Fault::level, Fault::gap, kBad, 0.95},       // level, then gap: the gap takes it
        {Fault::dropout, Fault::glitch, kBad, 0.95},  // two serious rows: the first stays
        {Fault::level, Fault::clip, kBlue, 0.55},     // two mild rows: the first stays
    };
    for (const auto& c : cases) {
        view.entries = rowsOf({row(c.first, start, 43), row(c.second, start, 43.02)});
        const QImage img = rendered(view);
        EXPECT_LE(distance(img.pixelColor(slotX(43), 35), over(c.seen, c.alpha, kScreenMid)), 6)
            << rawValue(c.first) << " then " << rawValue(c.second);
    }
}

TEST_F(TimelineBar, RowsOutsideTheRunAreHeldAtTheEnds) {
    view.entries = rowsOf({row(Fault::dropout, start, -30), row(Fault::dropout, start, 400)});
    const QImage img = rendered(view);
    // The end slots lie under the screen's rim (black at alpha 0.6).
    const QColor underRim = over(Qt::black, 0.6, over(kBad, 0.95, kScreenMid));
    EXPECT_LE(distance(img.pixelColor(6, 35), underRim), 6);
    EXPECT_LE(distance(img.pixelColor(593, 35), underRim), 6);
    EXPECT_LE(distance(img.pixelColor(7, 35), kScreenMid), 6);
}

TEST_F(TimelineBar, SelectedRowGetsAMarkerButAClearedOneDoesNot) {
    view.entries = rowsOf({row(Fault::dropout, start, 20), row(Fault::dropout, start, 50),
                    row(Fault::dropout, start, 72, true)});
    view.selected = 1;
    QImage img = rendered(view);
    // Marker 3 wide from p − 1, from 3 above the bar to 3 below it.
    const int p = int(588 * 0.5);
    for (int x = 6 + p - 1; x < 6 + p + 2; ++x) {
        EXPECT_LE(distance(img.pixelColor(x, 25), kMarker), 2) << x;
        EXPECT_LE(distance(img.pixelColor(x, 45), kMarker), 2) << x;
    }
    EXPECT_GT(distance(img.pixelColor(6 + p + 3, 25), kMarker), 40);
    EXPECT_GT(distance(img.pixelColor(slotX(20), 25), kMarker), 40);

    // A cleared row draws no mark and no marker.
    view.selected = 2;
    img = rendered(view);
    EXPECT_GT(distance(img.pixelColor(slotX(72), 25), kMarker), 40);
    EXPECT_LE(distance(img.pixelColor(slotX(72), 35), kScreenMid), 6);
}

TEST_F(TimelineBar, NoRunDrawsAnEmptyBar) {
    view.duration = 0.5;
    view.entries = rowsOf({row(Fault::dropout, start, 0.25)});
    view.selected = 0;
    const QImage img = rendered(view);
    for (int x = 8; x < 592; x += 7) EXPECT_LE(distance(img.pixelColor(x, 35), kScreenMid), 6) << x;
    EXPECT_GT(distance(img.pixelColor(6 + 294, 25), kMarker), 40);
}

TEST_F(TimelineBar, AnAbsurdDurationStillDraws) {
    // Ticks are capped at one per point of width, so this returns.
    view.duration = 1e300;
    view.entries = rowsOf({row(Fault::dropout, start, 50)});
    const QImage img = rendered(view);
    EXPECT_LE(distance(img.pixelColor(6, 35), over(Qt::black, 0.6, over(kBad, 0.95, kScreenMid))), 6);
}

class TimelineBarClicks : public TimelineBar {
protected:
    void SetUp() override {
        TimelineBar::SetUp();
        view.entries = rowsOf({row(Fault::dropout, start, 10), row(Fault::gap, start, 30), row(Fault::level, start, 50, true),
                        row(Fault::glitch, start, 70)});
        view.onSelect = [this](std::int64_t i) { chosen.push_back(i); };
    }
    void clickAt(double seconds, int y = 35) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(int(6 + 5.88 * seconds), y));
    }
    std::vector<std::int64_t> chosen;
};

TEST_F(TimelineBarClicks, AClickChoosesTheRowNearestInTime) {
    clickAt(12);
    clickAt(35);
    clickAt(52);   // a cleared row can be chosen
    clickAt(95, 2);  // the y of the click plays no part
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 1, 2, 3}));
    EXPECT_EQ(view.selected, -1);  // the controller sets the selection
}

TEST_F(TimelineBarClicks, ClicksBeyondTheBarAreClampedToItsEnds) {
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(0, 35));
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(599, 35));
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0, 3}));
}

TEST_F(TimelineBarClicks, OnATieTheEarlierRowWins) {
    view.entries = rowsOf({row(Fault::dropout, start, 40), row(Fault::gap, start, 60), row(Fault::gap, start, 60)});
    // Exactly halfway in time: x = 6 + 294.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(300, 35));
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0}));
    clickAt(60);
    EXPECT_EQ(chosen.back(), 1);
}

TEST_F(TimelineBarClicks, DoubleClickIsTwoClicks) {
    // What a double click delivers: a press, then a double-click event for the second press.
    const QPoint at(int(6 + 5.88 * 30), 35);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{1, 1}));
}

TEST_F(TimelineBarClicks, NothingWithoutARunRowsCallbackOrTarget) {
    view.duration = 0;
    clickAt(10);
    view.duration = 100;
    view.entries = nullptr;
    clickAt(10);
    EXPECT_TRUE(chosen.empty());

    view.entries = rowsOf({row(Fault::dropout, start, 10)});
    view.onSelect = nullptr;
    clickAt(10);  // no callback: nothing, and no crash

    auto target = std::make_unique<QObject>();
    view.onSelect = weakly<std::int64_t>(target.get(), [this](std::int64_t i) { chosen.push_back(i); });
    clickAt(10);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0}));
    target.reset();
    clickAt(10);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{0}));
}

}  // namespace
}  // namespace qv
