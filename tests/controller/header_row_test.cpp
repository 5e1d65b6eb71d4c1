// The three labels of the header row and the question before the window closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTest>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "interface/chrome_button.h"
#include "interface/line_label.h"
#include "interface/themed_pop_up.h"

namespace qv {
namespace {

// Sets the state of a controller by hand, calls updateHeaderRow and reads back the title, info and
// status labels, then tries the question asked before a running test is ended. The labels change
// only through that call, so each change of state is followed by one. The question is modal, so
// the code that answers it is registered with whenModal before the call that opens it. The store
// is cleared before each test, which keeps saved settings of one from reaching the next.
class HeaderRow : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
};

// Writes straight to the log, past the findings queue. Each call starts again at i = 0, so two
// calls with n = 1 add the same entry twice, and both are counted.
void addRows(Controller& c, int n) {
    for (int i = 0; i < n; ++i) c.log.add(Fault::gap, i, 1000 * i, 48000, std::chrono::system_clock::now(), "gap");
}

TEST_F(HeaderRow, TitlesForDemoGeneratorAndListening) {
    Controller c(QSizeF(1440, 900));
    // The generator box chooses the form of the title: output and input with an arrow when it is
    // on, the input alone as listening when it is off.
    c.genCheck->setChecked(true);
    c.updateHeaderRow();
    // Without devices: both names fall back.
    EXPECT_EQ(c.rowTitle->text(), QString::fromUtf8("no output \u2192 no input"));
    EXPECT_EQ(c.rowInfo->text(), QString());
    c.genCheck->setChecked(false);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowTitle->text(), QString::fromUtf8("no input \u00b7 listening"));

    // A device pair: names from the selected devices, info from the three pop-ups.
    c.inputs = {Device{.id = 7, .name = "Interface A", .ins = 8, .outs = 8, .sr = 48000}};
    c.outputs = {Device{.id = 9, .name = "Interface B", .ins = 0, .outs = 8, .sr = 48000}};
    // The pop-up entries are named differently from the devices on purpose of the check: the title
    // must come from the Device at the selected index, not from the pop-up's text.
    c.inPopup->addItem("A");
    c.inPopup->setCurrentIndex(0);
    c.outPopup->addItem("B");
    c.outPopup->setCurrentIndex(0);
    c.ratePopup->clear();
    c.ratePopup->addItem("48 kHz");
    c.bufPopup->clear();
    // A buffer pop-up showing only a dash is left out of the info text, together with its
    // separator.
    c.bufPopup->addItem(QString::fromUtf8("\u2014"));
    c.inChPopup->clear();
    c.inChPopup->addItem("8 channels");
    c.genCheck->setChecked(true);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowTitle->text(), QString::fromUtf8("Interface B \u2192 Interface A"));
    EXPECT_EQ(c.rowInfo->text(), QString::fromUtf8("48 kHz \u00b7 8 channels"));
    c.genCheck->setChecked(false);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowTitle->text(), QString::fromUtf8("Interface A \u00b7 listening"));

    c.demoName = "Bench";
    c.demo = std::make_unique<DemoSource>();
    // The demo title needs the run as well as the source, and it replaces the device names
    // although both devices are still selected.
    c.running = true;
    c.updateHeaderRow();
    EXPECT_EQ(c.rowTitle->text(), QString::fromUtf8("Bench \u00b7 demo"));
    c.running = false;
    c.demo.reset();
}

TEST_F(HeaderRow, StatusTexts) {
    Controller c(QSizeF(1440, 900));
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), "ready");
    // With no run behind it, an empty log reads "ready"; one entry is enough for "stopped".
    addRows(c, 1);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), "stopped");

    c.running = true;
    // 3725.4 s is 1 h, 2 min and 5 s. The extra 0.4 s keeps the start off the edge of a second, so
    // the little time until the label is read does not change the text.
    c.startTime = std::chrono::system_clock::now() - std::chrono::milliseconds(3725400);
    c.log.clear();
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), QString::fromUtf8("testing 01:02:05 \u00b7 clean"));
    addRows(c, 1);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), QString::fromUtf8("testing 01:02:05 \u00b7 1 entry"));
    addRows(c, 1);
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), QString::fromUtf8("testing 01:02:05 \u00b7 2 entries"));
    c.running = false;
    // The log is empty again, but an elapsed time from an earlier run keeps the status at
    // "stopped" instead of "ready".
    c.lastElapsed = 12;
    c.log.clear();
    c.updateHeaderRow();
    EXPECT_EQ(c.rowStatus->text(), "stopped");
}

TEST_F(HeaderRow, RowLabelsShareTheStrip) {
    Controller c(QSizeF(1440, 900));
    c.win->show();
    c.win->setContentSize(QSize(1440, 900));
    // Lets the pending show and resize events through, so that the layout works with the new
    // width.
    QApplication::processEvents();
    c.layoutAll();
    c.updateHeaderRow();
    const QRect info = c.rowInfo->geometry();
    const QRect title = c.rowTitle->geometry();
    const QRect status = c.rowStatus->geometry();
    EXPECT_EQ(info.y(), 6);
    EXPECT_EQ(info.height(), 18);
    // QRect::right() is left + width - 1, hence the + 1 to get the outer edge, 8 pixels from the
    // window's.
    EXPECT_EQ(info.right() + 1, 1440 - 8);
    EXPECT_GE(info.width(), 120);
    EXPECT_EQ(status.x(), 80);
    EXPECT_LE(title.right(), info.left() - 12);
    // The status takes the room from 80 to 10 pixels before the title, but never less than 20.
    EXPECT_EQ(status.width(), std::max(20, title.x() - 10 - 80));
    // Centred in the window while it does not reach the info text.
    EXPECT_NEAR(title.center().x(), 720, 1);
}

TEST_F(HeaderRow, NoQuestionWhenIdleOrInADemo) {
    Controller c(QSizeF(1440, 900));
    EXPECT_TRUE(c.mayEnd());
    c.running = true;
    c.demo = std::make_unique<DemoSource>();
    // A demo may end without a question even while running. No answer is registered here, so a
    // dialog would wait for one.
    EXPECT_TRUE(c.mayEnd());
    c.running = false;
    c.demo.reset();
}

TEST_F(HeaderRow, QuestionDuringARealRun) {
    Controller c(QSizeF(1440, 900));
    c.running = true;
    QString shown;
    test::whenModal([&](QWidget* w) {
        // Labels and buttons alike have a "text" property; widgets without it return an invalid
        // QVariant and are passed over. The bars keep the pieces apart.
        for (auto* l : w->findChildren<QWidget*>()) {
            const QVariant t = l->property("text");
            if (t.isValid()) shown += t.toString() + "|";
        }
        QTest::keyClick(w, Qt::Key_Escape);
    });
    // Escape answers with the last button, "Keep Testing": the window stays.
    EXPECT_FALSE(c.windowShouldClose());
    EXPECT_TRUE(shown.contains("A test is running"));
    EXPECT_TRUE(shown.contains("Stop the test and quit? The log so far is in Documents/Quorvadel, and the report is "
                               "written when it stops."))
        << shown.toStdString();
    EXPECT_TRUE(shown.contains("Stop and Quit"));
    EXPECT_TRUE(shown.contains("Keep Testing"));

    // Return takes "Stop and Quit", so the run may end.
    test::whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Return); });
    EXPECT_TRUE(c.mayEnd());
    // Confirmed once: the quit that follows asks nothing more.
    EXPECT_TRUE(c.mayEnd());
    c.running = false;
}

TEST_F(HeaderRow, KeepTestingKeepsTheWindowOpen) {
    Controller c(QSizeF(1440, 900));
    // The window must be shown first, or the check that it is still visible after close() would
    // mean nothing.
    c.win->show();
    c.running = true;
    test::whenModal([](QWidget* w) { QTest::keyClick(w, Qt::Key_Escape); });
    c.win->close();
    EXPECT_TRUE(c.win->isVisible());
    EXPECT_TRUE(c.running);
    c.running = false;
}

}  // namespace
}  // namespace qv
