// The "Errors" panel fed from a real findings log, and clicks that filter.
#include <gtest/gtest.h>

#include <QImage>
#include <QObject>
#include <QTest>
#include <algorithm>
#include <chrono>
#include <memory>
#include <set>
#include <vector>

#include "findings/log.h"
#include "interface/counts_view.h"
#include "interface/theme.h"
#include "tests/interface/views/view_test_support.h"
#include "interface/weak_callback.h"

namespace qv {
namespace {

using namespace viewtest;

// The shades are written out here, so a line drawn in another shade fails its test.
const QColor kWarnUi = Theme::hex(u"#e9b640");
const QColor kSelEdge = Theme::hex(u"#3478d4");

// Top of the line of a kind.
int lineTop(Fault kind) { return 26 + 19 * rawValue(kind); }

constexpr int W = 240;

class CountsPanel : public ::testing::Test {
protected:
    // Sized to the wanted height so that the last line lies inside the view and can be both drawn
    // and clicked.
    void SetUp() override { view.resize(W, int(CountsView::wantedHeight())); }
    CountsView view;
};

// 26 points of head, 15 lines of 19 and 6 points left below: 26 + 285 + 6 = 317.
TEST_F(CountsPanel, WantedHeightHoldsEveryKind) { EXPECT_EQ(CountsView::wantedHeight(), 317); }

TEST_F(CountsPanel, ShowsTheCountsOfARealLog) {
    Log log;
    const Date now = std::chrono::system_clock::now();
    for (int i = 0; i < 3; ++i) log.add(Fault::dropout, 0, 48000 * i, 48000, now, "dropout");
    log.add(Fault::glitch, 1, 1000, 48000, now, "glitch");
    log.add(Fault::level, 2, 2000, 48000, now, "level", clearedRow());  // a cleared row counts nothing
    // The view gets its own list, one entry for each kind, indexed by the kind's raw value.
    view.counts.assign(log.counts().begin(), log.counts().end());
    view.everRan = true;
    const QImage img = rendered(view);

    // Dots: full colour with findings, alpha 0.28 without.
    EXPECT_LE(distance(img.pixelColor(15, lineTop(Fault::dropout) + 9), kBad), 4);
    // The level line has no other finding, so its faint dot shows that the cleared row was left
    // out.
    EXPECT_LE(distance(img.pixelColor(15, lineTop(Fault::level) + 9), over(kBlue, 0.28, kGround)), 4);
    // Counts right-aligned at W − 10 in the kind's text colour, names in text; an empty line in faint.
    const QRect countBox(W - 40, 0, 30, 16);
    EXPECT_GT(pixelsNear(img, countBox.translated(0, lineTop(Fault::dropout) + 3), kBadUi), 0);
    EXPECT_GT(pixelsNear(img, countBox.translated(0, lineTop(Fault::glitch) + 3), kWarnUi), 0);
    // A wide tolerance makes a check for absence stricter, since even blended edge pixels would
    // count.
    EXPECT_EQ(pixelsNear(img, countBox.translated(0, lineTop(Fault::level) + 3), kBadUi, 40), 0);
    EXPECT_GT(pixelsNear(img, QRect(26, lineTop(Fault::glitch) + 3, 80, 14), kText), 0);
    EXPECT_EQ(pixelsNear(img, QRect(26, lineTop(Fault::level) + 3, 80, 14), kText, 30), 0);
    EXPECT_GT(pixelsNear(img, QRect(26, lineTop(Fault::level) + 3, 80, 14), kFaint), 0);
    // The total in the head, in badUi: thin digits, so any clearly red ink counts.
    int red = 0;
    for (int y = 4; y < 18; ++y)
        for (int x = W / 2; x < W - 8; ++x) {
            // Red must lead both green and blue by more than 60, which grey text cannot do.
            const QColor c = img.pixelColor(x, y);
            red += c.red() - c.green() > 60 && c.red() - c.blue() > 60;
        }
    EXPECT_GT(red, 0);
}

TEST_F(CountsPanel, AShortCountListReadsAsZeroPastItsEnd) {
    view.counts = {2};
    // Index 0 is the only entry; 1 and 14 lie past the end and must read 0 rather than touch
    // memory outside the list.
    EXPECT_EQ(view.count(0), 2);
    EXPECT_EQ(view.count(1), 0);
    EXPECT_EQ(view.count(14), 0);
    const QImage img = rendered(view);
    EXPECT_LE(distance(img.pixelColor(15, lineTop(Fault::dropout) + 9), kBad), 4);
    EXPECT_LE(distance(img.pixelColor(15, lineTop(Fault::gap) + 9), over(kBad, 0.28, kGround)), 4);
    EXPECT_LE(distance(img.pixelColor(15, lineTop(Fault::polarity) + 9), over(kPurple, 0.28, kGround)), 4);

    view.counts.clear();
    EXPECT_EQ(view.count(0), 0);
    rendered(view);  // draws every line from an empty list
}

TEST_F(CountsPanel, FilteredKindsGetABandAndAnEdge) {
    // 3 is the raw value of glitch, whose line starts at 26 + 19 * 3 = 83, so its middle row is
    // 92.
    view.filter = {3};
    const QImage img = rendered(view);
    const int y = lineTop(Fault::glitch) + 9;
    EXPECT_LE(distance(img.pixelColor(4, y), kSelEdge), 2);
    EXPECT_LE(distance(img.pixelColor(5, y), kSelEdge), 2);
    // x = 150 falls between the name and the count, so only the band's tint over the ground is
    // measured.
    EXPECT_LE(distance(img.pixelColor(150, y), over(kBlue, 0.16, kGround)), 3);
    EXPECT_LE(distance(img.pixelColor(W - 5, y), over(kBlue, 0.16, kGround)), 3);
    EXPECT_LE(distance(img.pixelColor(150, lineTop(Fault::clip) + 9), kGround), 2);
}

class CountsPanelClicks : public CountsPanel {
protected:
    void SetUp() override {
        // This override replaces the base one; without the call the view would not get the size
        // the clicks rely on.
        CountsPanel::SetUp();
        // Each report is stored as a copy, so later toggles leave the earlier sets unchanged.
        view.onFilter = [this](const std::set<int>& f) { reported.push_back(f); };
    }
    // Offsets 0 to 18 stay inside a line; the default 9 is its middle row.
    void clickLine(int line, int offset = 9) {
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 26 + 19 * line + offset));
    }
    std::vector<std::set<int>> reported;
};

TEST_F(CountsPanelClicks, ClicksToggleKindsAndReportTheNewSet) {
    clickLine(3);
    clickLine(0, 18);
    clickLine(14, 1);
    clickLine(3);
    // 3, 0 and 14 are added in turn, then the second click on 3 removes it.
    const std::vector<std::set<int>> expected = {{3}, {0, 3}, {0, 3, 14}, {0, 14}};
    EXPECT_EQ(reported, expected);
    EXPECT_EQ(view.filter, (std::set<int>{0, 14}));
}

TEST_F(CountsPanelClicks, TheSameLineTwiceLeavesTheFilterAsItWasAndReportsTwice) {
    view.filter = {5};
    // A double click: a press, then a double-click event for the second press.
    const QPoint at(100, 26 + 19 * 2 + 9);
    QTest::mouseClick(&view, Qt::LeftButton, {}, at);
    // The double-click event stands in for the second press, so it has to toggle as well;
    // otherwise the filter would stay at {2, 5}.
    QTest::mouseDClick(&view, Qt::LeftButton, {}, at);
    EXPECT_EQ(reported, (std::vector<std::set<int>>{{2, 5}, {5}}));
    EXPECT_EQ(view.filter, (std::set<int>{5}));
}

TEST_F(CountsPanelClicks, ClicksOffTheLinesAreIgnored) {
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 10));        // in the head
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 25));        // just above the first line
    // y = 312 is still inside the view's 317 points, so the click arrives but meets no line.
    QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(100, 26 + 19 * 15 + 1));  // below the last line
    EXPECT_TRUE(reported.empty());
    EXPECT_TRUE(view.filter.empty());
}

TEST_F(CountsPanelClicks, WithoutCallbackOrTargetOnlyTheFilterChanges) {
    view.onFilter = nullptr;
    clickLine(4);
    EXPECT_EQ(view.filter, (std::set<int>{4}));

    auto target = std::make_unique<QObject>();
    // The filter already holds 4 from the click without a callback, so the first report is {4, 6}.
    view.onFilter = weakly<const std::set<int>&>(target.get(), [this](const std::set<int>& f) { reported.push_back(f); });
    clickLine(6);
    EXPECT_EQ(reported, (std::vector<std::set<int>>{{4, 6}}));
    // With the target gone the callback must stay silent, yet the click still takes 6 out of the
    // filter.
    target.reset();
    clickLine(6);
    EXPECT_EQ(reported.size(), 1u);
    EXPECT_EQ(view.filter, (std::set<int>{4}));
}

}  // namespace
}  // namespace qv
