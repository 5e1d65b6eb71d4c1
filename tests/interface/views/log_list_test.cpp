// The log list drawn from a real findings log: newest row, selection, marks,
// tooltips and clicks.
#include <gtest/gtest.h>

#include <QApplication>
#include <QHelpEvent>
#include <QImage>
#include <QObject>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>
#include <QToolTip>
#include <algorithm>
#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "findings/log.h"
#include "interface/log_list.h"
#include "interface/theme.h"
#include "tests/interface/views/view_test_support.h"
#include "interface/weak_callback.h"

namespace qv {
namespace {

using namespace viewtest;

// Builds findings logs in memory, hands their rows to a LogList, and checks the pixels it draws,
// its tooltip strings and its response to clicks. Rows are 17 points high: row i covers y from 17
// * i to 17 * i + 16, with a probe at + 8 hitting its middle and the separator at + 16. A list
// shows the vector it was last given, so a test that changes its log must call setRows again. The
// probes use image pixels as points, which assumes a device pixel ratio of one.
const QColor kLineSoft = Theme::hex(u"#343433");
const QColor kOk = Theme::hex(u"#4fcf6a");
const QColor kWarn = Theme::hex(u"#e9b640");
const QColor kCyan = Theme::hex(u"#4fd1d9");
const QColor kSelBlue = Theme::hex(u"#3478d4");

// Copies the entries into a fresh vector, so the result outlives the log and does not follow later
// additions to it.
EntryRows rowsOf(const Log& log) {
    return std::make_shared<const std::vector<Entry>>(log.entries().begin(), log.entries().end());
}

// A log of n rows: glitches, every tenth a dropout, the last a drift row.
Log logOf(int n) {
    Log log;
    const Date t0 = std::chrono::system_clock::now();
    for (int i = 0; i < n; ++i) {
        // The last-row check comes first and wins over the tenth-row rule: with n = 12, rows 0 and
        // 10 are dropouts, row 11 is drift and the rest are glitches; with n = 11, row 10 would be
        // drift.
        const Fault kind = i == n - 1 ? Fault::drift : (i % 10 == 0 ? Fault::dropout : Fault::glitch);
        // 480 at a rate of 48000 is 10 ms, the same step as the timestamps.
        log.add(kind, i % 4, 480 * i, 48000, t0 + std::chrono::milliseconds(10 * i), "row " + std::to_string(i));
    }
    return log;
}

TEST(LogList, ScrolledToTheBottomShowsTheNewestRow) {
    const Log log = logOf(60);
    QScrollArea area;
    area.resize(420, 200);
    auto* list = new LogList;
    // Starts far too low for the rows, so the height of 1020 checked below can only come from
    // setRows.
    list->resize(400, 10);
    // The scroll area takes ownership here and deletes the list with itself.
    area.setWidget(list);
    list->setRows(rowsOf(log));
    EXPECT_EQ(list->height(), 60 * 17);
    area.show();
    // Read the maximum only after show(): a hidden widget's resize events are held back until
    // then, and the scroll range depends on them.
    area.verticalScrollBar()->setValue(area.verticalScrollBar()->maximum());
    const QImage img = area.viewport()->grab().toImage();

    // The last row's mark (drift: cyan) sits along the viewport's bottom, the one above it a glitch.
    const int bottom = img.height() - 1;
    EXPECT_LE(distance(img.pixelColor(1, bottom - 8), kCyan), 2);
    EXPECT_LE(distance(img.pixelColor(1, bottom - 17 - 8), kWarn), 2);
    // Its separator line at the row's 16th point; texts in the row.
    EXPECT_LE(distance(img.pixelColor(300, bottom), kLineSoft), 2);
    // These boxes cover the row's offsets 0 to 13, stopping short of the separator at 16, which
    // would otherwise count as ink.
    EXPECT_GT(pixelsFar(img, QRect(8, bottom - 16, 80, 14), kGround), 0);   // time code
    EXPECT_GT(pixelsFar(img, QRect(92, bottom - 16, 30, 14), kGround), 0);  // short code
    EXPECT_GT(pixelsFar(img, QRect(152, bottom - 16, 60, 14), kGround), 0); // description
}

class LogListRows : public ::testing::Test {
protected:
    void SetUp() override {
        list.resize(400, 10);
        log = logOf(12);
        list.setRows(rowsOf(log));
        // A fixed time code keeps the expected tooltip strings independent of the clock.
        list.timecodeFor = [](const Entry&) { return QStringLiteral("TC"); };
    }
    // The image starts at the region's own corner, so y in it counts from r.top(), not from the
    // top of the list.
    QImage region(QRect r) { return list.grab(r).toImage(); }

    Log log;
    LogList list;
};

TEST_F(LogListRows, TheSelectedRowGetsItsBand) {
    list.selected = 5;
    const QImage img = region(QRect(0, 0, 400, list.height()));
    const QColor band = over(kSelBlue, 0.16, kGround);
    // x = 360 lies to the right of these short texts, so no glyph edge blends into the probed
    // colour.
    EXPECT_LE(distance(img.pixelColor(360, 5 * 17 + 8), band), 3);
    EXPECT_LE(distance(img.pixelColor(360, 4 * 17 + 8), kGround), 2);
    EXPECT_LE(distance(img.pixelColor(360, 6 * 17 + 8), kGround), 2);
    EXPECT_LE(distance(img.pixelColor(360, 5 * 17 + 16), kLineSoft), 2);  // separator over the band
    // Marks: dropouts every tenth row, glitches between.
    EXPECT_LE(distance(img.pixelColor(1, 0 * 17 + 8), kBad), 2);
    EXPECT_LE(distance(img.pixelColor(1, 10 * 17 + 8), kBad), 2);
    EXPECT_LE(distance(img.pixelColor(1, 3 * 17 + 8), kWarn), 2);
    EXPECT_LE(distance(img.pixelColor(3, 3 * 17 + 8), kGround), 2);  // 3 wide
}

TEST_F(LogListRows, AClearedRowIsMarkedOk) {
    // Becomes row 12, after the drift row, so its top is at 12 * 17 = 204.
    log.add(Fault::level, 0, 0, 48000, std::chrono::system_clock::now(), "back in range", clearedRow());
    list.setRows(rowsOf(log));
    const QImage img = region(QRect(0, 12 * 17, 400, 17));
    EXPECT_LE(distance(img.pixelColor(1, 8), kOk), 2);
}

TEST_F(LogListRows, OnlyTheAskedRegionIsDrawn) {
    // A region below the last row shows only the ground.
    list.resize(400, 400);
    QImage img = region(QRect(0, 12 * 17, 400, 400 - 12 * 17));
    EXPECT_EQ(pixelsFar(img, img.rect(), kGround, 1), 0);
    // A region inside one row draws that row.
    img = region(QRect(0, 2 * 17, 400, 17));
    EXPECT_LE(distance(img.pixelColor(1, 8), kWarn), 2);
}

TEST_F(LogListRows, AnEmptyListSaysSo) {
    // No list at all, and a list without rows.
    for (const EntryRows& rows : {EntryRows{}, std::make_shared<const std::vector<Entry>>()}) {
        list.setRows(rows);
        EXPECT_TRUE(list.rows().empty());
        list.resize(400, 100);
        const QImage img = region(QRect(0, 0, 400, 100));
        EXPECT_GT(pixelsFar(img, QRect(10, 8, 80, 14), kGround), 0);
        EXPECT_EQ(pixelsFar(img, QRect(0, 30, 400, 70), kGround, 1), 0);
        EXPECT_EQ(list.stringForToolTip(QPointF(200, 8)), QString());
    }
}

// The list keeps the rows it was given, shared rather than copied, for as
// long as it shows them.
TEST_F(LogListRows, RowsAreSharedNotCopied) {
    EntryRows rows = rowsOf(logOf(5));
    const std::vector<Entry>* given = rows.get();
    list.setRows(rows);
    // Equal addresses show that the list holds this very vector; equal contents would not.
    EXPECT_EQ(&list.rows(), given);
    // Drops the test's share, leaving the list's own to keep the vector alive for the checks
    // below.
    rows.reset();
    ASSERT_EQ(list.rows().size(), 5u);
    EXPECT_EQ(list.rows()[4].kind, Fault::drift);
    EXPECT_TRUE(list.stringForToolTip(QPointF(200, 17 * 4 + 8)).endsWith(QStringLiteral("row 4")));
}

TEST_F(LogListRows, RowsOnlyEverGrowTheHeight) {
    list.setRows(rowsOf(logOf(100)));
    EXPECT_EQ(list.height(), 1700);
    list.setRows(rowsOf(logOf(3)));
    // Three rows need only 51 points, yet the height stays at 1700.
    EXPECT_EQ(list.height(), 1700);
    EXPECT_EQ(list.width(), 400);
}

TEST_F(LogListRows, TooltipTellsTheWholeRow) {
    const Date t0 = std::chrono::system_clock::now();
    Log l;
    l.add(Fault::dropout, 3, 0, 48000, t0, "lost 12 frames");
    l.add(Fault::overload, -1, 0, 48000, t0, "JACK: audio thread overloaded");
    l.add(Fault::glitch, -1, 0, 48000, t0, "on every channel", membersRow({0, 1}, true));
    // Members count from zero but are shown from one, with neighbours joined: 3, 4, 5, 9 reads
    // "4-6,10".
    l.add(Fault::level, -1, 0, 48000, t0, "low", membersRow({3, 4, 5, 9}));
    l.add(Fault::dead, 0, 0, 48000, t0, "signal back", clearedRow());
    list.setRows(rowsOf(l));
    const QString expected[] = {
        QStringLiteral("TC \u00b7 Dropout \u00b7 ch 4 \u00b7 lost 12 frames"),
        QStringLiteral("TC \u00b7 Overload \u00b7 device \u00b7 JACK: audio thread overloaded"),
        QStringLiteral("TC \u00b7 Glitch \u00b7 all channels \u00b7 on every channel"),
        QStringLiteral("TC \u00b7 Level \u00b7 ch 4-6,10 \u00b7 low"),
        QStringLiteral("TC \u00b7 Dead channel \u00b7 ch 1 \u00b7 cleared: signal back"),
    };
    // Probes the last half point of each row: for row 4, y = 84.5, and 84.5 / 17 is still below 5.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(list.stringForToolTip(QPointF(200, 17 * i + 16.5)), expected[i]) << i;
    EXPECT_EQ(list.stringForToolTip(QPointF(200, 17 * 5)), QString());
    // -1 / 17 truncated towards zero would give row 0, so positions above the list need their own
    // handling.
    EXPECT_EQ(list.stringForToolTip(QPointF(200, -1)), QString());

    // Without a time-code callback the row's time of day at 25 frames per second.
    list.timecodeFor = nullptr;
    EXPECT_TRUE(list.stringForToolTip(QPointF(0, 1)).startsWith(QString::fromStdString(timecodeDate(t0, 25))));
}

TEST_F(LogListRows, TooltipEventShowsTheRowAndHidesOffTheRows) {
    list.show();
    const QPoint inRow(200, 17 * 3 + 5);
    QHelpEvent help(QEvent::ToolTip, inRow, list.mapToGlobal(inRow));
    QApplication::sendEvent(&list, &help);
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), list.stringForToolTip(inRow));

    list.resize(400, 400);
    const QPoint below(200, 300);
    QHelpEvent none(QEvent::ToolTip, below, list.mapToGlobal(below));
    QApplication::sendEvent(&list, &none);
    // The tip label hides on its own short timer.
    for (int i = 0; i < 40 && QToolTip::isVisible(); ++i) QTest::qWait(50);
    EXPECT_FALSE(QToolTip::isVisible());
}

class LogListClicks : public LogListRows {
protected:
    void SetUp() override {
        // The base set-up must run too, or the list would have no rows to click.
        LogListRows::SetUp();
        list.onSelect = [this](std::int64_t i) { chosen.push_back(i); };
    }
    // Takes a fractional row: 2.5 gives y = 42, in row 2; 11.9 gives 202, in row 11; 12.2 gives
    // 207, past the last row's end at 203.
    void clickRow(double row) { QTest::mouseClick(&list, Qt::LeftButton, {}, QPoint(200, int(17 * row))); }
    std::vector<std::int64_t> chosen;
};

TEST_F(LogListClicks, AClickSelectsAndReportsTheRow) {
    clickRow(2.5);
    EXPECT_EQ(list.selected, 2);
    clickRow(0);
    clickRow(11.9);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{2, 0, 11}));
    EXPECT_EQ(list.selected, 11);
}

TEST_F(LogListClicks, ClicksBelowTheRowsDoNothing) {
    list.resize(400, 400);
    list.selected = 4;
    clickRow(12.2);
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(list.selected, 4);
}

TEST_F(LogListClicks, DoubleClickIsTwoClicks) {
    // A double click: a press, then a double-click event for the second press.
    const QPoint at(100, 17 * 7 + 3);
    QTest::mouseClick(&list, Qt::LeftButton, {}, at);
    QTest::mouseDClick(&list, Qt::LeftButton, {}, at);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{7, 7}));
}

TEST_F(LogListClicks, WithoutCallbackOrTargetOnlyTheSelectionMoves) {
    list.onSelect = nullptr;
    clickRow(3.5);
    EXPECT_EQ(list.selected, 3);

    auto target = std::make_unique<QObject>();
    // Ties the callback to the target's lifetime: once the target is destroyed, the click on row 5
    // still moves the selection but adds nothing to chosen.
    list.onSelect = weakly<std::int64_t>(target.get(), [this](std::int64_t i) { chosen.push_back(i); });
    clickRow(4.5);
    target.reset();
    clickRow(5.5);
    EXPECT_EQ(chosen, (std::vector<std::int64_t>{4}));
    EXPECT_EQ(list.selected, 5);
}

}  // namespace
}  // namespace qv
