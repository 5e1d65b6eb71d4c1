// Frames of the laid-out window against the numbers the layout rules give.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QTest>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "interface/chrome_button.h"
#include "interface/delay_strip_view.h"
#include "interface/flipped_view.h"
#include "interface/header_view.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/meter_bridge_view.h"
#include "interface/round_trip_view.h"
#include "interface/segmented_pop_up.h"
#include "interface/snapshot_view.h"
#include "interface/themed_pop_up.h"
#include "interface/timeline_view.h"

namespace qv {
namespace {

class WindowLayout : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
};

// The order matters: the window is shown and sized, processEvents delivers the pending resize, and
// layoutAll then works from the final size. The caller must keep the returned pointer, since the
// tests reach all widgets through the controller. The size is a request and can be raised to the
// minimum, as the 1080 x 780 case shows.
std::unique_ptr<Controller> laidOut(int w, int h) {
    auto c = std::make_unique<Controller>(QSizeF(w, h));
    c->win->show();
    c->win->setContentSize(QSize(w, h));
    QApplication::processEvents();
    c->layoutAll();
    return c;
}

// A ChromeButton is measured by its face and any other widget by its geometry, so that buttons and
// pop-ups can be held to the same column edges in one table.
QRect face(QWidget* w) {
    if (auto* b = qobject_cast<ChromeButton*>(w)) return b->faceGeometry();
    return w->geometry();
}

TEST_F(WindowLayout, ColumnsAtThreeWidths) {
    struct Case {
        int w, h, R, m;
    };
    for (const Case k : {Case{1440, 900, 380, 108}, Case{1200, 900, 324, 108}, Case{1080, 888, 300, 106}}) {
        SCOPED_TRACE(k.w);
        auto c = laidOut(k.w, k.h);
        // All later numbers are computed from k.w and k.h, so they mean nothing if the window has
        // another size. A failure here also ends the remaining widths.
        ASSERT_EQ(c->root->size(), QSize(k.w, k.h));
        EXPECT_EQ(c->left->geometry(), QRect(0, 32, 228, k.h - 32));
        EXPECT_EQ(c->right->geometry(), QRect(k.w - k.R, 32, k.R, k.h - 32));
        EXPECT_EQ(c->centre->geometry(), QRect(228, 32, k.w - 228 - k.R, k.h - 32));
        EXPECT_EQ(c->meters->height(), k.m);
        // C is the centre column less 3 on each side. At 1440: 1440 - 228 - 380 = 832, so C is
        // 826, and the meters, inset 5 more on each side, are 816 wide.
        const int C = k.w - 228 - k.R - 6;
        EXPECT_EQ(c->header->geometry(), QRect(3, 0, C, 94));
        EXPECT_EQ(c->meters->geometry(), QRect(8, 124, C - 10, k.m));
        EXPECT_EQ(c->deltaMeters->geometry(), QRect(8, 124 + k.m, C - 10, k.m));
        // Right column: the input controls, the counts and the log to the bottom.
        EXPECT_EQ(c->inPopup->geometry(), QRect(12, 30, k.R - 24, 22));
        EXPECT_EQ(c->bufPopup->geometry(), QRect(12, 111, k.R - 24, 22));
        EXPECT_EQ(c->measInfo->geometry(), QRect(12, 168, k.R - 24, 38));
        // In column coordinates, which start 32 below the top of the window. At 900 high bottom is
        // 860, so the log starts at 571 and is 860 - 571 - 5 = 284 high.
        const int bottom = k.h - 32 - 8;
        EXPECT_EQ(c->logScroll->geometry(), QRect(4, 543 + 28, k.R - 8, bottom - 543 - 28 - 5));
    }
}

TEST_F(WindowLayout, LeftColumnRows) {
    auto c = laidOut(1440, 900);
    struct Row {
        QWidget* w;
        int y, h;
    };
    // Neighbouring rows of 22 are 27 apart, a gap of 5. Inserting a row shifts every y below it as
    // well as the section frames checked further down.
    const Row rows[] = {{c->outPopup, 30, 22},     {c->chPopup, 57, 22},      {c->sigPopup, 84, 22},
                        {c->levelPopup, 111, 22},  {c->genCheck, 138, 22},    {c->startButton, 204, 30},
                        {c->statusLabel, 240, 36}, {c->fileLabel, 278, 12},   {c->sensLabel, 298, 13},
                        {c->sensPopup, 314, 22},   {c->sensInfo, 342, 94},    {c->constCheck, 444, 22},
                        {c->calButton, 471, 22},   {c->clearButton, 498, 22}, {c->reportButton, 525, 22},
                        {c->windowPopup, 591, 22}, {c->scalePopup, 618, 22},  {c->freezeButton, 645, 22},
                        {c->fpsPopup, 672, 22}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.y);
        EXPECT_EQ(face(r.w), QRect(12, r.y, 204, r.h));
    }
    const auto& s = c->left->sections();
    // The size is asserted first because the lines below index up to s[3].
    ASSERT_EQ(s.size(), 4u);
    EXPECT_EQ(s[0].title, "Output");
    EXPECT_EQ(s[0].frame, QRectF(3, 0, 222, 168));
    // Sections are 6 apart: 168 + 6 = 174, 555 + 6 = 561, and 702 + 6 = 708. That 708 is the
    // natural top of the round trip; here it sits lower, at 720, because it is held to the foot.
    EXPECT_EQ(s[1].frame, QRectF(3, 174, 222, 381));
    EXPECT_EQ(s[2].frame, QRectF(3, 561, 222, 141));
    EXPECT_EQ(s[3].title, "Round trip");
    // The round trip sits at the foot: bottom 860 - 140.
    EXPECT_EQ(s[3].frame, QRectF(3, 720, 222, 140));
    EXPECT_EQ(c->roundTripView->geometry(), QRect(12, 720 + 28, 204, 140 - 34));
}

TEST_F(WindowLayout, SmallestWindowIsRaisedToTheLeftColumn) {
    auto c = laidOut(1080, 780);
    QApplication::processEvents();
    // 888 is the sum of the left column: 708 above the round trip, its 140, 8 below it and the 32
    // above the column. A taller left column raises this minimum too.
    EXPECT_EQ(c->root->minimumSize(), QSize(1080, 888));
    EXPECT_EQ(c->root->size(), QSize(1080, 888));
    // At the smallest height the round trip has exactly its natural height.
    EXPECT_EQ(c->left->sections()[3].frame, QRectF(3, 708, 222, 140));
}

TEST_F(WindowLayout, SnapshotRoundTripGroupsAndDelayStrip) {
    auto c = laidOut(1440, 900);
    const int lanesBefore = c->lanes->height();
    EXPECT_EQ(c->snapshotView->height(), 25);
    c->snapshotView->setSnapshot(Snapshot{.channel = 0, .sr = 48000, .start = 0, .eventAt = 10, .data = {0.f, 1.f}});
    c->layoutAll();
    EXPECT_EQ(c->snapshotView->height(), 190);
    // The snapshot's growth, 190 - 25 = 165, comes entirely out of the lanes, and clearing it
    // gives the height back.
    EXPECT_EQ(lanesBefore - c->lanes->height(), 165);
    c->snapshotView->setSnapshot(std::nullopt);
    c->layoutAll();
    EXPECT_EQ(c->lanes->height(), lanesBefore);

    // Three groups add 60 to the height. With the foot at 860 the top would be 860 - 200 = 660, so
    // it is held at 708. At 1000 high the foot is 960 and there is room: the top moves from 820 to
    // 760.
    c->roundTripGroups = 3;
    c->layoutAll();
    // At 900 points the section cannot move above its natural top.
    EXPECT_EQ(c->left->sections()[3].frame.top(), 708);
    c->roundTripGroups = 0;
    c->win->setContentSize(QSize(1440, 1000));
    QApplication::processEvents();
    c->layoutAll();
    const QRectF trip = c->left->sections()[3].frame;
    EXPECT_EQ(trip.top(), 820);
    c->roundTripGroups = 3;
    c->layoutAll();
    EXPECT_EQ(c->left->sections()[3].frame.top(), trip.top() - 60);
    EXPECT_EQ(c->left->sections()[3].frame.height(), trip.height() + 60);
    c->roundTripGroups = 12;
    c->layoutAll();
    // Never above its natural top.
    EXPECT_EQ(c->left->sections()[3].frame.top(), 708);
    c->roundTripGroups = 0;

    const auto waveBefore = c->centre->sections()[1].frame;
    const auto levelsBefore = c->centre->sections()[0].frame;
    c->analysis->latencyCheck = true;
    c->layoutAll();
    EXPECT_TRUE(c->delayStripShown);
    // isHidden reads the widget's own hidden state, whereas isVisible would also depend on its
    // parents being shown.
    EXPECT_FALSE(c->delayStrip->isHidden());
    // The first section grows by 46 and the second starts 46 lower and loses 46, so the second
    // section's bottom edge stays put.
    EXPECT_EQ(c->centre->sections()[0].frame.height(), levelsBefore.height() + 46);
    EXPECT_EQ(c->centre->sections()[1].frame.top(), waveBefore.top() + 46);
    EXPECT_EQ(c->centre->sections()[1].frame.height(), waveBefore.height() - 46);
    c->analysis->latencyCheck = false;
    c->layoutAll();
    EXPECT_TRUE(c->delayStrip->isHidden());
}

TEST_F(WindowLayout, ResizeLaysOutAgain) {
    auto c = laidOut(1440, 900);
    c->win->setContentSize(QSize(1200, 900));
    // layoutAll is deliberately not called here: the resize event alone must bring the right
    // column to the 324 expected at this width.
    QApplication::processEvents();
    EXPECT_EQ(c->right->width(), 324);
}

TEST_F(WindowLayout, LogNoteInTheLogSectionHead) {
    auto c = laidOut(1440, 900);
    c->logNote = "only gap \u2014 click the row again for all";
    c->layoutAll();
    const auto& s = c->right->sections();
    ASSERT_EQ(s.size(), 2u);
    EXPECT_EQ(s[1].title, "Log");
    EXPECT_EQ(s[1].note, c->logNote);
    EXPECT_EQ(s[0].frame, QRectF(3, 0, 374, 214));
}

}  // namespace
}  // namespace qv
