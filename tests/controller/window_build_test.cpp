// The window's controls as built: titles, items, tooltips, accessible names,
// and the callbacks the views are given.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QTest>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "interface/chrome_button.h"
#include "interface/counts_view.h"
#include "interface/flipped_view.h"
#include "interface/header_view.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/log_list.h"
#include "interface/segmented_pop_up.h"
#include "interface/themed_pop_up.h"
#include "interface/timeline_view.h"

namespace qv {
namespace {

using test::items;

// The fixture holds no widgets. It only calls clearStore before each test, and every test then
// builds its own Controller, so the tests share no controls and the store is cleared before any of
// those controllers exists.
class WindowBuild : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
};

TEST_F(WindowBuild, FixedItemsOfEveryPopUp) {
    Controller c(QSizeF(1440, 900));
    // The lists are compared as a whole, so a pop-up fails on a missing item, an extra item or a
    // changed order, not only on different wording.
    EXPECT_EQ(items(c.chPopup),
              (QStringList{"1 channels", "2 channels", "4 channels", "6 channels", "8 channels", "12 channels",
                           "16 channels", "24 channels", "32 channels", "40 channels", "48 channels", "56 channels",
                           "64 channels"}));
    EXPECT_EQ(items(c.sigPopup),
              (QStringList{QString::fromUtf8("Tone per channel (804\u20267608 Hz)"), "Same tone, 1008 Hz", "Pink noise",
                           "White noise", QString::fromUtf8("Sweep 20 Hz \u2013 20 kHz"), "Pulse 1/s (polarity)",
                           QString::fromUtf8("LSB tone 1008 Hz, \u221290 dBFS (bit depth)"),
                           "Silence (device noise floor)"}));
    EXPECT_EQ(items(c.levelPopup),
              (QStringList{"0 dBFS", "-3 dBFS", "-6 dBFS", "-10 dBFS", "-12 dBFS", "-14 dBFS", "-18 dBFS", "-20 dBFS",
                           "-24 dBFS", "-30 dBFS", "-40 dBFS", "-50 dBFS", "-60 dBFS"}));
    EXPECT_EQ(items(c.sensPopup), (QStringList{"Relaxed", "Normal", "Strict"}));
    EXPECT_EQ(items(c.windowPopup), (QStringList{"Last 1 s", "Last 2 s", "Last 5 s", "Last 10 s", "Last 20 s", "Last 30 s"}));
    EXPECT_EQ(items(c.scalePopup),
              (QStringList{QString::fromUtf8("Zoom \u00d71"), QString::fromUtf8("Zoom \u00d72"),
                           QString::fromUtf8("Zoom \u00d74"), QString::fromUtf8("Zoom \u00d78"),
                           QString::fromUtf8("Zoom \u00d716"), "Zoom auto"}));
    EXPECT_EQ(items(c.fpsPopup), (QStringList{"Timecode 24 fps", "Timecode 25 fps", "Timecode 30 fps"}));
}

TEST_F(WindowBuild, ButtonsTooltipsAndAccessibleNames) {
    Controller c(QSizeF(1440, 900));
    // The null fields do not all mean the same. A null title skips the button checks and a null
    // name skips the name check, but a null tip is itself an expectation: the tooltip must then be
    // empty.
    struct Row {
        QWidget* w;
        const char* title;  // nullptr: not a button
        bool toggle;
        const char* tip;
        const char* name;
    };
    // Only controls listed here are checked, so a new control needs its own row. The order of the
    // rows does not matter, since each one is judged alone.
    const Row rows[] = {
        {c.genCheck, "Generator on (loopback)", true,
         "On: send the test signal out and judge what comes back (loopback). Off: only listen; the output settings "
         "above are not used.",
         nullptr},
        {c.startButton, "Start test", false, nullptr, nullptr},
        {c.constCheck, "Source never pauses", true,
         "Only without the generator. Switch it off when the source may go quiet on purpose; pauses are then not "
         "logged as gaps or dead channels.",
         nullptr},
        {c.calButton, "Calibrate levels", false,
         "Take each channel\u2019s present level as its own reference. The \u0394 bridge and the Level finding then "
         "show drift from now, not distance from the median.",
         nullptr},
        {c.clearButton, "Clear log", false, "Clears the screen. The log file keeps every row.", nullptr},
        {c.reportButton, "Save report\u2026", false,
         "Writes the report as text, with the log as a csv file beside it. A report is written by itself when a test "
         "stops.",
         nullptr},
        {c.freezeButton, "Freeze display", true, "Holds the lanes still to look at something; the test carries on.",
         nullptr},
        {c.outPopup, nullptr, false, nullptr, "Output device"},
        {c.chPopup, nullptr, false, nullptr, "Output channels"},
        {c.sigPopup, nullptr, false, nullptr, "Test signal"},
        {c.levelPopup, nullptr, false, nullptr, "Output level"},
        {c.sensPopup, nullptr, false,
         "Shifts every threshold at once. The lines below show where a fault starts at this setting.", "Sensitivity"},
        {c.windowPopup, nullptr, false, "How many seconds of waveform the lanes show.", "Waveform length"},
        {c.scalePopup, nullptr, false, "Vertical zoom of the lanes. Auto follows the test level.", "Waveform zoom"},
        {c.fpsPopup, nullptr, false, "The frames digit of the time-of-day stamp on every finding.",
         "Timecode frame rate"},
        {c.inPopup, nullptr, false, nullptr, "Input device"},
        {c.inChPopup, nullptr, false, nullptr, "Input channels"},
        {c.ratePopup, nullptr, false,
         "The standard rates the devices can both do. Sets both devices. A running test is restarted.", "Sample rate"},
        {c.bufPopup, nullptr, false, "Sets both devices. A running test is restarted.", "Buffer size"},
        {c.sensInfo, nullptr, false,
         "Level: how far a channel may sit from its reference.\nNoise: the lowest signal-to-noise ratio of the "
         "tone.\nDrift: how far the tone\u2019s frequency may run from the generator\u2019s.\nGap: how many samples of "
         "silence in a row count as a gap.\nDC: the largest offset.\nGlitch: a step this many times steeper than the "
         "signal allows, or a sample this far off the predicted tone.",
         "Thresholds"},
    };
    for (const Row& r : rows) {
        // The trace puts the accessible name and the title into each failure message. Without it a
        // failed expectation in the loop would not say which control it came from. A null title is
        // replaced by an empty string, because a null char pointer must not be appended to a
        // std::string.
        SCOPED_TRACE(r.w->accessibleName().toStdString() + " " + (r.title ? r.title : ""));
        if (r.title) {
            auto* b = qobject_cast<QAbstractButton*>(r.w);
            // This must be an ASSERT because the next lines dereference b. When it fails it leaves
            // the whole test, so the remaining rows and the label checks after the loop do not
            // run.
            ASSERT_NE(b, nullptr);
            EXPECT_EQ(b->text(), QString::fromUtf8(r.title));
            EXPECT_EQ(b->isCheckable(), r.toggle);
        }
        // A null QString equals an empty one in Qt, so a control that was given no tooltip passes
        // with a null tip.
        EXPECT_EQ(r.w->toolTip(), r.tip ? QString::fromUtf8(r.tip) : QString());
        if (r.name) {
            EXPECT_EQ(r.w->accessibleName(), QString::fromUtf8(r.name));
        }
        EXPECT_EQ(r.w->focusPolicy(), Qt::NoFocus) << "a focused control would eat the space bar";
        // constCheck is let through in either state, so this line does not pin whether it starts
        // enabled. Every other row must start enabled.
        EXPECT_TRUE(r.w->isEnabled() || r.w == c.constCheck) << "only the generator decides what starts disabled";
    }
    EXPECT_EQ(c.statusLabel->text(), "ready");
    EXPECT_EQ(c.sensLabel->text(), "SENSITIVITY");
    EXPECT_EQ(c.win->windowTitle(), "Quorvadel");
    EXPECT_EQ(c.statusLabel->breakMode(), LineLabel::Break::wrap);
    // The wrap limit goes with the layout: window_layout_test.cpp expects this label to be 36
    // high, three times the 12 of fileLabel. A change to one of them should be checked against the
    // other.
    EXPECT_EQ(c.statusLabel->maxLines(), 3);
    EXPECT_EQ(c.fileLabel->breakMode(), LineLabel::Break::middle);
}

TEST_F(WindowBuild, ViewsSitInTheirColumnsAndReadTheAnalysisWeakly) {
    Controller c(QSizeF(1440, 900));
    // parentWidget gives the direct parent, so a control wrapped in a further container inside the
    // column would fail here. The direct parent matters because a widget's geometry is relative to
    // it, and the layout tests read their numbers in column coordinates.
    for (QWidget* w : std::initializer_list<QWidget*>{c.outPopup, c.startButton, c.sensInfo, c.fpsPopup})
        EXPECT_EQ(w->parentWidget(), static_cast<QWidget*>(c.left));
    for (QWidget* w : std::initializer_list<QWidget*>{c.inPopup, c.bufPopup, c.countsView})
        EXPECT_EQ(w->parentWidget(), static_cast<QWidget*>(c.right));
    for (QWidget* w : std::initializer_list<QWidget*>{reinterpret_cast<QWidget*>(c.header), reinterpret_cast<QWidget*>(c.lanes),
                                                      reinterpret_cast<QWidget*>(c.timeline)})
        EXPECT_EQ(w->parentWidget(), static_cast<QWidget*>(c.centre));
    // lock() yields a shared pointer for the comparison only. The lanes must refer to the
    // controller's own analysis object; a view left with an expired pointer would yield null and
    // fail.
    EXPECT_EQ(c.lanes->analysis.lock(), c.analysis);
    EXPECT_EQ(c.win->centralWidget(), static_cast<QWidget*>(c.root));
    // Making the controller starts no audio.
    EXPECT_FALSE(c.running);
    EXPECT_EQ(c.output.unit, nullptr);
    EXPECT_EQ(c.input.unit, nullptr);
    EXPECT_FALSE(c.worker.isRunning());
}

TEST_F(WindowBuild, CountFilterNotesKindsInDeclarationOrder) {
    Controller c(QSizeF(1440, 900));
    c.win->show();
    c.layoutAll();
    // Click glitch first, then dropout: the note names dropout first.
    c.countsView->onFilter({rawValue(Fault::glitch), rawValue(Fault::dropout)});
    EXPECT_EQ(c.logNote, QString::fromUtf8("only Dropout, Glitch \u2014 click the row again for all"));
    // An empty list means no filter: the note must go back to empty, not to a text that names no
    // kind.
    c.countsView->onFilter({});
    EXPECT_EQ(c.logNote, QString());
}

TEST_F(WindowBuild, TimecodeCallbackFollowsTheStoredRate) {
    Controller c(QSizeF(1440, 900));
    // 12:00:00.5 local time: 12 frames at 24 fps, 15 at 30.
    const Date base = std::chrono::system_clock::now();
    // The date is taken from today and only the time of day is replaced. time_t counts whole
    // seconds here, so the 500 ms added after mktime is the whole fraction: 0.5 x 24 gives frame
    // 12 and 0.5 x 30 gives frame 15. Going through local time both ways keeps the expected
    // 12:00:00 independent of the machine's time zone.
    const std::time_t t = std::chrono::system_clock::to_time_t(base);
    std::tm tm{};
    localtime_r(&t, &tm);
    tm.tm_hour = 12;
    tm.tm_min = 0;
    tm.tm_sec = 0;
    const Date noon = std::chrono::system_clock::from_time_t(std::mktime(&tm)) + std::chrono::milliseconds(500);
    // Designated initialisers must follow the declaration order of Entry, so reordering its fields
    // breaks this line at compile time. The timecode checks vary only the frame rate; the entry
    // stays the same.
    Entry e{.serial = 1, .kind = Fault::gap, .channel = 0, .sample = 0, .wallClock = noon, .value = 0, .text = "x"};
    // The rate is changed after the controller was built and again between two calls with the same
    // entry. A callback that captured the rate once at construction would give the same frame
    // digits both times and fail.
    c.settings.setFps(24);
    EXPECT_EQ(c.logList->timecodeFor(e), "12:00:00:12");
    c.settings.setFps(30);
    EXPECT_EQ(c.logList->timecodeFor(e), "12:00:00:15");
}

TEST_F(WindowBuild, TimerTicksFromConstruction) {
    Controller c(QSizeF(1440, 900));
    const auto before = c.drawTick;
    // qWait keeps the event loop running while it waits, which a plain sleep would not do, and Qt
    // timers fire only from the event loop.
    QTest::qWait(150);
    // Two ticks in 150 ms is a loose lower bound, so that a slow machine still passes. It shows
    // that the timer runs without any call to start it, not how long its interval is.
    EXPECT_GE(c.drawTick - before, 2);
}

}  // namespace
}  // namespace qv
