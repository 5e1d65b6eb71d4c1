// The tick's texts and the findings list, on a controller whose run state is
// set by hand: verdicts, the window title, the measurement line, the list
// that follows its bottom, the selection under a filter, redraws.
#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "findings/text.h"
#include "interface/counts_view.h"
#include "interface/header_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/timeline_view.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

// Each call moves the position on by 48000 samples, one second at 48 kHz, so no two rows share a
// sample or a text. The counter is static and runs on through all tests of the process, so a test
// must not rely on the absolute position of a row. A failed assertion leaves only this helper, not
// the test that called it.
void addRow(Controller& c, Fault kind, std::int64_t channel = 0) {
    static std::int64_t sample = 0;
    sample += 48000;
    ASSERT_TRUE(c.log.add(kind, channel, sample, 48000, std::chrono::system_clock::now(),
                          "row " + std::to_string(sample)));
}

class Tick : public ::testing::Test {
protected:
    // Runs before each test body, and so before the controller of that test is built.
    void SetUp() override { test::clearStore(); }
};

TEST_F(Tick, VerdictsOfARunAndAfterIt) {
    Controller c(QSizeF(1440, 900));
    // With no run, no earlier run and an empty log there is nothing to judge, and the verdict is a
    // dim dash.
    c.tick();
    EXPECT_EQ(c.header->verdictText, QString::fromUtf8("\u2014"));
    EXPECT_EQ(c.header->verdictTone, &Palette::dim);

    // Only the flag is raised; no run is started. The verdict is then worked out from this flag,
    // the start time and the rows in the log, all of which the loop sets.
    c.running = true;
    struct Case {
        std::chrono::milliseconds ran;
        std::vector<Fault> rows;
        const char* text;
        PaletteColour tone;
    };
    // With no rows, 3 s is still too early for a verdict and 5 s is enough. Dropout, gap and
    // glitch count as serious, dc and level as notes. One serious row takes over the whole
    // verdict: dc plus glitch reads "1 SERIOUS ERROR" and the note is not mentioned.
    const std::vector<Case> cases = {
        {3s, {}, "measuring\u2026", &Palette::dim},
        {5s, {}, nullptr, &Palette::okUi},  // CLEAN and the duration
        {5s, {Fault::dropout}, "1 SERIOUS ERROR", &Palette::badUi},
        {5s, {Fault::dropout, Fault::gap}, "2 SERIOUS ERRORS", &Palette::badUi},
        {5s, {Fault::dc}, "1 note, nothing serious", &Palette::warnUi},
        {5s, {Fault::dc, Fault::level}, "2 notes, nothing serious", &Palette::warnUi},
        {5s, {Fault::dc, Fault::glitch}, "1 SERIOUS ERROR", &Palette::badUi},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.text ? k.text : "clean");
        c.log.clear();
        for (Fault f : k.rows) addRow(c, f);
        // Moving the start back stands in for waiting: the elapsed time is taken from the clock.
        c.startTime = std::chrono::system_clock::now() - k.ran;
        c.updateVerdict();
        // The duration in the clean text moves with the clock, so it is built from elapsed()
        // instead of being written out in the table.
        const QString want = k.text ? QString::fromUtf8(k.text)
                                    : QString::fromUtf8("CLEAN \u00b7 ") + QString::fromStdString(shortDuration(c.elapsed()));
        EXPECT_EQ(c.header->verdictText, want);
        EXPECT_EQ(c.header->verdictTone, k.tone);
    }

    c.running = false;
    // A length left over from the last run, together with the lowered flag, is what makes this a
    // stopped state. The ran column is not read in this second loop.
    c.lastElapsed = 12;
    // Once stopped, an empty log is clean at once, with no measuring phase, and notes lose the
    // words "nothing serious": dc, drift and noise give "STOPPED · 3 notes".
    const std::vector<Case> after = {
        {0s, {}, "STOPPED \u00b7 CLEAN", &Palette::okUi},
        {0s, {Fault::dropout}, "STOPPED \u00b7 1 SERIOUS ERROR", &Palette::badUi},
        {0s, {Fault::gap, Fault::dead}, "STOPPED \u00b7 2 SERIOUS ERRORS", &Palette::badUi},
        {0s, {Fault::dc}, "STOPPED \u00b7 1 note", &Palette::warnUi},
        {0s, {Fault::dc, Fault::drift, Fault::noise}, "STOPPED \u00b7 3 notes", &Palette::warnUi},
    };
    for (const Case& k : after) {
        SCOPED_TRACE(k.text);
        c.log.clear();
        for (Fault f : k.rows) addRow(c, f);
        c.updateVerdict();
        EXPECT_EQ(c.header->verdictText, QString::fromUtf8(k.text));
        EXPECT_EQ(c.header->verdictTone, k.tone);
    }
    // Rows without a run are a stopped verdict too.
    c.lastElapsed = 0;
    // Both the flag and the last length are now unset, as at the first tick that gave the dash;
    // the single row makes the difference.
    c.log.clear();
    addRow(c, Fault::dc);
    c.updateVerdict();
    EXPECT_EQ(c.header->verdictText, QString::fromUtf8("STOPPED \u00b7 1 note"));
}

TEST_F(Tick, WindowTitleOnceASecond) {
    Controller c(QSizeF(1440, 900));
    // The title is rewritten only at certain values of this counter. The first tick starts from 0,
    // so the one after it falls between two rewrites and must leave the bare name, although a run
    // has begun by then.
    c.drawTick = 0;
    c.tick();
    EXPECT_EQ(c.win->windowTitle(), "Quorvadel");
    c.running = true;
    c.startTime = std::chrono::system_clock::now();
    // Between whole seconds the title is left as it is.
    c.tick();
    EXPECT_EQ(c.win->windowTitle(), "Quorvadel");
    // The tail counts rows, with its own word for none and a singular for one.
    const std::vector<std::pair<int, const char*>> cases = {{0, "clean"}, {1, "1 entry"}, {2, "2 entries"},
                                                             {5, "5 entries"}};
    for (const auto& [rows, tail] : cases) {
        c.log.clear();
        for (int i = 0; i < rows; ++i) addRow(c, Fault::dc);
        // Puts the counter on a value at which the next tick rewrites the title, so each case
        // needs one tick instead of a second of them.
        c.drawTick = 30;
        c.tick();
        // The time is read back from the header after the tick, so title and header must show the
        // same one whatever the clock says.
        EXPECT_EQ(c.win->windowTitle(),
                  QString::fromUtf8("Quorvadel \u2014 ") + c.header->tcText + QString::fromUtf8(" \u00b7 ") + tail);
    }
    c.running = false;
}

TEST_F(Tick, RunLineAndMeasurementLine) {
    Controller c(QSizeF(1440, 900));
    c.tick();
    EXPECT_EQ(c.header->infoText, "not running");
    EXPECT_EQ(c.measInfo->text(), "not running");

    c.running = true;
    // The odd half second keeps the elapsed time away from a whole second, so it does not turn
    // over between the tick and the elapsed() call the test compares with.
    c.startTime = std::chrono::system_clock::now() - 65500ms;
    // No audio is processed here. The measurement line is put together from these fields, so they
    // are written straight into the analysis.
    Analysis& a = *c.analysis;
    a.nch = 4;
    a.loopback = true;
    a.fedChannels = 2;
    a.sr = 48000;
    // 1.5 Hz above the nominal 48000 is 31.25 millionths, shown as +31 ppm.
    a.measuredRate.store(48001.5);
    a.minBlock.store(256);
    a.maxBlock.store(512);
    const auto reading = [](bool active, std::int32_t bits, double snr, double ppm, bool clip) {
        Reading r;
        r.active = active;
        r.bits = bits;
        r.snr = snr;
        r.ppm = ppm;
        r.clipping = clip;
        return r;
    };
    // Channels 0 and 1 are the two active ones. Their depths differ, which gives "not equal"; the
    // lower S/N, 62.4, is shown as 62; and the drift shown is the one furthest from zero, -3.25,
    // not the highest value.
    a.readings[0].store(reading(true, 24, 80, 0.2, false));
    a.readings[1].store(reading(true, 16, 62.4, -3.25, true));
    a.readings[2].store(reading(false, 8, 0, 1.0, false));  // not active: its depth is not counted
    a.readings[3].store(reading(false, -1, 0, 0, false));
    c.tick();
    EXPECT_TRUE(c.header->infoText.endsWith(QString::fromUtf8("   \u00b7   elapsed ") +
                                           QString::fromStdString(clockTime(c.elapsed()))))
        << c.header->infoText.toStdString();
    EXPECT_TRUE(c.header->infoText.startsWith("started "));
    EXPECT_EQ(c.measInfo->text(),
              QString::fromUtf8("2/4 channels carrying signal  \u00b7  2 of them fed by the generator  \u00b7  measured "
                                "48001.5 Hz (+31 ppm)  \u00b7  block 256\u2013512  \u00b7  grid 16 bit + 24 bit "
                                "\u2014 not equal  \u00b7  S/N min 62 dB  \u00b7  drift -3.2 ppm  \u00b7  1\u00d7 "
                                "clipping"));
    // Values that say nothing make their part of the line disappear: an S/N of 0, a measured rate
    // of 0, and INT64_MAX as smallest block even though the largest is still 512. A depth of 0
    // reads as float. The drift is now +1.0 from channel 2, so an inactive channel does count for
    // that part.
    a.readings[1].store(reading(true, 0, 0, 0, false));
    a.readings[0].store(reading(true, 0, 0, 0, false));
    a.measuredRate.store(0);
    a.minBlock.store(INT64_MAX);
    // With all four channels fed, the part about the generator is left out, although loopback is
    // still set.
    a.fedChannels = 4;
    c.tick();
    EXPECT_EQ(c.measInfo->text(), QString::fromUtf8("2/4 channels carrying signal  \u00b7  grid float  \u00b7  drift +1.0 ppm"));

    c.running = false;
    // After a run the line takes its duration from this value, no longer from the clock.
    c.lastElapsed = 75;
    c.tick();
    EXPECT_TRUE(c.header->infoText.startsWith(QString::fromStdString("last run " + shortDuration(75) + ", started ")))
        << c.header->infoText.toStdString();
}

TEST_F(Tick, TheListFollowsItsBottomOnlyWhenItIsThere) {
    Controller c(QSizeF(1440, 900));
    c.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.win.get()));
    c.layoutAll();
    QScrollBar* bar = c.logScroll->verticalScrollBar();
    // Enough rows to overflow the viewport. Without a scroll range the bottom would be 0 and the
    // comparisons below would hold for a list that never moves.
    for (int i = 0; i < 200; ++i) addRow(c, Fault::dc);
    c.tick();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(c.logList->height(), static_cast<int>(200 * LogList::rowH));
    // A list that never moved shows its bottom, and keeps following.
    EXPECT_EQ(bar->value(), bar->maximum());
    for (int i = 0; i < 20; ++i) addRow(c, Fault::dc);
    c.tick();
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled up: it stays.
    bar->setValue(100);
    // New rows raise the maximum only; the value must stay at 100.
    for (int i = 0; i < 20; ++i) addRow(c, Fault::dc);
    c.tick();
    EXPECT_EQ(bar->value(), 100);
    // At the bottom but with a row selected: it stays too.
    bar->setValue(bar->maximum());
    // The log holds 240 rows by now, so index 230 exists and has rows below it.
    c.selectEntry(230);
    // Read after the selection, so that any scrolling done by selecting is already included.
    const int held = bar->value();
    EXPECT_EQ(c.selectedSerial, c.log.entries()[230].serial);
    EXPECT_FALSE(c.followLatest);
    for (int i = 0; i < 20; ++i) addRow(c, Fault::dc);
    c.tick();
    EXPECT_EQ(bar->value(), held);
    // No filter is set, so the index in the list and the index in the log are the same.
    EXPECT_EQ(c.logList->selected, 230);
    EXPECT_EQ(c.timeline->selected, 230);
}

TEST_F(Tick, ASelectionHiddenByTheFilterIsDropped) {
    Controller c(QSizeF(1440, 900));
    addRow(c, Fault::dc);
    addRow(c, Fault::gap);
    addRow(c, Fault::dc);
    // selectEntry() takes an index into the visible rows, so the list has to be built from the log
    // first.
    c.refreshLog();
    c.selectEntry(1);
    EXPECT_EQ(c.selectedEntry, 1);
    // Only dc rows: the selected gap leaves the list.
    c.countsView->filter = {rawValue(Fault::dc)};
    c.refreshLog();
    EXPECT_EQ(c.visible->size(), 2u);
    EXPECT_EQ(c.selectedEntry, -1);
    EXPECT_EQ(c.logList->selected, -1);
    EXPECT_EQ(c.timeline->selected, -1);
    // A row that stays keeps its selection by serial, at its new index.
    c.countsView->filter.clear();
    c.refreshLog();
    // The second dc row is at index 2 of three. With the gap filtered out it moves to index 1, and
    // the selection has to move with it.
    c.selectEntry(2);
    c.countsView->filter = {rawValue(Fault::dc)};
    c.refreshLog();
    EXPECT_EQ(c.selectedEntry, 1);
    // Out of range does nothing.
    c.selectEntry(5);
    // Two rows are visible, so 5 is past the end, and the earlier selection survives.
    EXPECT_EQ(c.selectedEntry, 1);
}

// Counts the paint events that reach the watched widget. Returning false passes every event on, so
// the widget still paints as usual.
class PaintCounter : public QObject {
public:
    int paints = 0;
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST_F(Tick, NothingIsRedrawnWhileTheWindowIsMinimised) {
    Controller c(QSizeF(1440, 900));
    c.win->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(c.win.get()));
    PaintCounter counter;
    c.header->installEventFilter(&counter);
    c.tick();
    // A repaint that a tick asks for is delivered by the event loop, so the count means nothing
    // until the events have been processed.
    QApplication::processEvents();
    EXPECT_GT(counter.paints, 0);

    c.win->showMinimized();
    QApplication::processEvents();
    ASSERT_FALSE(c.win->isShown());
    // Reset only after the events of minimising were handled, so a paint caused by that change is
    // not blamed on the ticks.
    counter.paints = 0;
    c.running = true;
    c.startTime = std::chrono::system_clock::now() - 10s;
    addRow(c, Fault::dropout);
    for (int i = 0; i < 5; ++i) c.tick();
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);
    // The texts still follow the run.
    EXPECT_EQ(c.header->verdictText, "1 SERIOUS ERROR");
    // The row list is rebuilt as well, so only the drawing is held back while minimised.
    EXPECT_EQ(c.visible->size(), 1u);
    c.running = false;
}

}  // namespace
}  // namespace qv
