// The pop-ups and the alert driven with real mouse and key events.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <vector>

#include "interface/chrome_button.h"
#include "interface/flipped_view.h"
#include "interface/quorvadel_alert.h"
#include "interface/segmented_pop_up.h"
#include "interface/themed_pop_up.h"
#include "interface/weak_callback.h"

namespace qv {
namespace {

QPoint centreOf(const QRectF& r) { return r.center().toPoint(); }

// Shows three segments in an active window and records the index passed to each action. The window
// owns the control as its Qt parent, so seg is a plain pointer. Members are destroyed in reverse
// order, so target goes before the window.
class SegmentedInput : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(200, 60);
        seg = new SegmentedPopUp(window.get());
        for (const char* t : {"low", "mid", "high"}) seg->addItem(QString::fromUtf8(t));
        seg->setGeometry(10, 10, 100, 23);
        target = std::make_unique<QObject>();
        // Ties the action to the life of target: resetting target is how a test makes the receiver
        // disappear.
        seg->setAction(target.get(), [this](int i) { chosen.push_back(i); });
        window->show();
        QApplication::setActiveWindow(window.get());
        // Hover is ignored in an inactive window, so the tests may start only once activation has
        // really happened. A failure here keeps the test body from running.
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    std::unique_ptr<QWidget> window;
    SegmentedPopUp* seg = nullptr;
    std::unique_ptr<QObject> target;
    std::vector<int> chosen;
};

TEST_F(SegmentedInput, ClickChoosesASegment) {
    QTest::mouseClick(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(2)));
    EXPECT_EQ(chosen, std::vector<int>{2});
    EXPECT_EQ(seg->currentIndex(), 2);
    // The margins count as the outer segments.
    QTest::mouseClick(seg, Qt::LeftButton, {}, QPoint(1, 11));
    EXPECT_EQ(chosen, (std::vector<int>{2, 0}));
    // The selected segment again: no action.
    QTest::mouseClick(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(0)));
    EXPECT_EQ(chosen.size(), 2u);
}

TEST_F(SegmentedInput, ReleaseElsewhereOrDisabledDoesNothing) {
    // Press and release are sent separately, on different segments: a choice needs both on the
    // same one. Index 0 is the selection the control starts with.
    QTest::mousePress(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(1)));
    QTest::mouseRelease(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(2)));
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(seg->currentIndex(), 0);
    seg->setEnabled(false);
    QTest::mouseClick(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(1)));
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(seg->currentIndex(), 0);
}

TEST_F(SegmentedInput, NothingOnceTheTargetIsGone) {
    target.reset();
    QTest::mouseClick(seg, Qt::LeftButton, {}, centreOf(seg->segmentRect(1)));
    // The control's own selection still changes; what stops with the target is the call to the
    // action.
    EXPECT_EQ(seg->currentIndex(), 1);
    EXPECT_TRUE(chosen.empty());
}

TEST_F(SegmentedInput, HoverFollowsTheMouseWhileActive) {
    QTest::mouseMove(seg, centreOf(seg->segmentRect(1)));
    EXPECT_EQ(seg->hoveredSegment(), 1);
    QTest::mouseMove(seg, centreOf(seg->segmentRect(2)));
    EXPECT_EQ(seg->hoveredSegment(), 2);
    // The leave event is sent directly, so it is handled before sendEvent returns and the check
    // below needs no wait.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(seg, &leave);
    EXPECT_EQ(seg->hoveredSegment(), std::nullopt);

    // Hover is set again first, so that the empty value after the change of window comes from the
    // deactivation and not from the leave event above.
    QTest::mouseMove(seg, centreOf(seg->segmentRect(0)));
    EXPECT_EQ(seg->hoveredSegment(), 0);
    QWidget other;
    other.show();
    QApplication::setActiveWindow(&other);
    ASSERT_TRUE(QTest::qWaitForWindowActive(&other));
    EXPECT_EQ(seg->hoveredSegment(), std::nullopt);  // cleared on deactivation
    QTest::mouseMove(seg, centreOf(seg->segmentRect(1)));
    EXPECT_EQ(seg->hoveredSegment(), std::nullopt);  // ignored while inactive
}

TEST_F(SegmentedInput, TooNarrowHasNoSegments) {
    // Four pixels leave no room for segments, so a point inside the widget belongs to none. The
    // repaint at the end draws at once, which runs the painting code with an empty set of segments
    // too.
    seg->resize(4, 23);
    QTest::mouseClick(seg, Qt::LeftButton, {}, QPoint(2, 11));
    QTest::mouseMove(seg, QPoint(3, 11));
    EXPECT_TRUE(chosen.empty());
    EXPECT_EQ(seg->hoveredSegment(), std::nullopt);
    seg->repaint();
}

// The same arrangement for the drop-down control: a window that owns it, a target that can be
// removed, and the list of chosen indexes.
class PopUpInput : public ::testing::Test {
protected:
    void SetUp() override {
        window = std::make_unique<QWidget>();
        window->resize(240, 80);
        popup = new ThemedPopUp(window.get());
        for (const char* t : {"48000", "96000", "192000"}) popup->addItem(QString::fromUtf8(t));
        popup->setGeometry(10, 10, 150, 22);
        target = std::make_unique<QObject>();
        popup->setAction(target.get(), [this](int i) { chosen.push_back(i); });
        window->show();
        QApplication::setActiveWindow(window.get());
        ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    }

    // Opens the list with a real click and waits until its window is on screen, so the keys sent
    // next have a visible list to go to. The assertions leave this helper on failure but not the
    // test that called it.
    void open() {
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(40, 11));
        ASSERT_TRUE(popup->isOpen());
        ASSERT_TRUE(QTest::qWaitForWindowExposed(popup->view()->window()));
    }

    std::unique_ptr<QWidget> window;
    ThemedPopUp* popup = nullptr;
    std::unique_ptr<QObject> target;
    std::vector<int> chosen;
};

TEST_F(PopUpInput, ClickOpensAndKeysChoose) {
    open();
    // The list opens on the current item, index 0, so one step down and Return choose index 1.
    QTest::keyClick(popup->view(), Qt::Key_Down);
    QTest::keyClick(popup->view(), Qt::Key_Return);
    EXPECT_EQ(chosen, std::vector<int>{1});
    EXPECT_EQ(popup->currentIndex(), 1);
    EXPECT_FALSE(popup->isOpen());
}

TEST_F(PopUpInput, EscapeClosesWithoutChoosing) {
    open();
    QTest::keyClick(popup->view(), Qt::Key_Escape);
    EXPECT_TRUE(chosen.empty());
    EXPECT_FALSE(popup->isOpen());
}

TEST_F(PopUpInput, NothingOnceTheTargetIsGone) {
    // Removed before the list opens, so the whole choice is made without a receiver. The index
    // still moves to 1 and no action is recorded.
    target.reset();
    open();
    QTest::keyClick(popup->view(), Qt::Key_Down);
    QTest::keyClick(popup->view(), Qt::Key_Return);
    EXPECT_EQ(popup->currentIndex(), 1);
    EXPECT_TRUE(chosen.empty());
}

// Counts the paint events a widget receives.
struct PaintCounter : QObject {
    int paints = 0;
    // Returning false passes the event on, so the watched widget still paints itself while being
    // counted.
    bool eventFilter(QObject*, QEvent* e) override {
        if (e->type() == QEvent::Paint) ++paints;
        return false;
    }
};

TEST(FlippedViewInput, RedrawsOnlyWhenTheSectionsChange) {
    FlippedView view;
    view.resize(300, 200);
    std::vector<Section> sections = {Section{QRectF(0, 0, 150, 100), "levels", "2 ch"},
                                     Section{QRectF(150, 0, 150, 100), "delay", "", &Palette::dim, false}};
    view.setSections(sections);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    PaintCounter counter;
    // Installed after the view is on screen; the paints still waiting are then processed and the
    // counter is set to zero. From here on the count runs up through the test.
    view.installEventFilter(&counter);
    QApplication::processEvents();
    counter.paints = 0;

    // Equal content must cause no paint. Changing the tone alone, text and geometry staying as
    // they are, brings the count to 1; emptying the list makes it 2, and emptying it again leaves
    // it there.
    view.setSections(sections);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 0);

    sections[0].noteTone = &Palette::badUi;
    view.setSections(sections);
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 1);
    EXPECT_EQ(view.sections()[0].noteTone, &Palette::badUi);

    view.setSections({});
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
    view.setSections({});
    QApplication::processEvents();
    EXPECT_EQ(counter.paints, 2);
}

// Runs the action once the alert's panel is up, from inside its modal run.
void whenShown(QuorvadelAlert& alert, std::function<void(QDialog*)> action) {
    // Must be called before the modal run, because that call blocks until the alert is answered.
    // The timer fires inside the run's own event loop, and as a child of the panel it cannot
    // outlive it. The alert is held by reference and has to live as long.
    auto* timer = new QTimer(alert.window());
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [&alert, action, timer] {
        QDialog* panel = alert.window();
        // Being visible is not enough: until the panel is also the modal and the active window,
        // keys may not reach it. The timer tries again every 5 ms.
        if (!(panel->isVisible() && QApplication::activeModalWidget() == panel && QApplication::activeWindow() == panel))
            return;
        // Stopped before the action so that it cannot fire again while the action runs. The
        // deletion is deferred because this code belongs to a connection of the timer itself.
        timer->stop();
        timer->deleteLater();
        action(panel);
    });
    timer->start();
}

// Sends keys where a user's typing would go: to the focused widget if it is in this panel,
// otherwise to the panel.
QWidget* keyTarget(QDialog* panel) {
    QWidget* f = QApplication::focusWidget();
    return f && f->window() == panel ? f : panel;
}

// Aims at the drawn face, not the widget, since the widget is larger than the face and a click
// beside the face does not press the button.
void clickFace(ChromeButton* b) { QTest::mouseClick(b, Qt::LeftButton, {}, b->faceRect().center().toPoint()); }

TEST(AlertInput, ReturnEscapeCloseAndClicks) {
    struct Case {
        const char* what;
        int buttons;
        std::function<void(QuorvadelAlert&, QDialog*)> act;
        int want;
    };
    // Answers count from 1000 in the order the buttons were added. Return gives the first, even
    // with the focus on the second. Escape and closing give 1001 with two buttons, and 1000 when
    // there is one or none was added.
    const Case cases[] = {
        {"Return, no buttons", 0, [](QuorvadelAlert&, QDialog* d) { QTest::keyClick(keyTarget(d), Qt::Key_Return); }, 1000},
        {"close, no buttons", 0, [](QuorvadelAlert&, QDialog* d) { d->close(); }, 1000},
        {"Escape, one button", 1, [](QuorvadelAlert&, QDialog* d) { QTest::keyClick(keyTarget(d), Qt::Key_Escape); }, 1000},
        {"Return, two", 2, [](QuorvadelAlert&, QDialog* d) { QTest::keyClick(keyTarget(d), Qt::Key_Return); }, 1000},
        {"Escape, two", 2, [](QuorvadelAlert&, QDialog* d) { QTest::keyClick(keyTarget(d), Qt::Key_Escape); }, 1001},
        {"close, two", 2, [](QuorvadelAlert&, QDialog* d) { d->close(); }, 1001},
        {"click second", 2, [](QuorvadelAlert& a, QDialog*) { clickFace(a.buttons[1]); }, 1001},
        {"click first", 3, [](QuorvadelAlert& a, QDialog*) { clickFace(a.buttons[0]); }, 1000},
        {"click middle", 3, [](QuorvadelAlert& a, QDialog*) { clickFace(a.buttons[1]); }, 1001},
        {"Return with focus on the second", 2,
         [](QuorvadelAlert& a, QDialog*) {
             a.buttons[1]->setFocus();
             QTest::keyClick(a.buttons[1], Qt::Key_Return);
         },
         1000},
        {"click beside a face, then Escape", 2,
         [](QuorvadelAlert& a, QDialog* d) {
             // This point is inside the widget but outside its face. Had it pressed the first
             // button, the answer would be 1000; the expected 1001 shows that the run was still
             // open for Escape.
             QTest::mouseClick(a.buttons[0], Qt::LeftButton, {}, QPoint(2, 2));
             QTest::keyClick(keyTarget(d), Qt::Key_Escape);
         },
         1001},
    };
    for (const Case& c : cases) {
        QuorvadelAlert alert;
        alert.messageText = QStringLiteral("Stop the test?");
        for (int i = 0; i < c.buttons; ++i) alert.addButton(QStringLiteral("Button %1").arg(i));
        // The captured references stay valid because runModal returns within the same pass of the
        // loop, after the action has answered.
        whenShown(alert, [&](QDialog* d) { c.act(alert, d); });
        EXPECT_EQ(alert.runModal(), c.want) << c.what;
        EXPECT_FALSE(alert.window()->isVisible()) << c.what;
    }
}

TEST(AlertInput, TextFieldTakesFocusAndReturnAnswersFirst) {
    QuorvadelAlert alert;
    alert.messageText = QStringLiteral("Name the run");
    alert.addButton(QStringLiteral("Save"));
    alert.addButton(QStringLiteral("Cancel"));
    auto* field = new QLineEdit;
    field->resize(376, 24);
    alert.accessoryView = field;
    bool focused = false;
    whenShown(alert, [&](QDialog*) {
        // Read before any key is sent, so it tells where the focus was when the alert appeared.
        focused = field->hasFocus();
        QTest::keyClicks(field, QStringLiteral("take 2"));
        QTest::keyClick(field, Qt::Key_Return);
    });
    EXPECT_EQ(alert.runModal(), 1000);
    EXPECT_TRUE(focused);
    EXPECT_EQ(field->text(), QStringLiteral("take 2"));
    // The field was created without a parent; the alert puts it two levels below its panel.
    EXPECT_EQ(field->parentWidget()->parentWidget(), alert.window());
    // With 22 pixels on both sides, the 376-pixel field fills a width of 420, which is twice the
    // 210 that the sheet test below subtracts to centre the panel.
    EXPECT_EQ(field->x(), 22);
    EXPECT_GE(field->y(), 26 + 14);
    EXPECT_EQ(alert.buttons[0]->faceGeometry().y(), field->y() + field->height() + 24);

    // Shown again: the content is rebuilt, no second "OK" appears.
    whenShown(alert, [&](QDialog* d) { QTest::keyClick(keyTarget(d), Qt::Key_Escape); });
    EXPECT_EQ(alert.runModal(), 1001);
    EXPECT_EQ(alert.buttons.size(), 2u);
}

TEST(AlertInput, SheetOverAWindowCallsItsHandlerAfterTheAnswer) {
    QWidget parent;
    parent.setGeometry(100, 100, 800, 600);
    parent.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent));
    const QRect frame = parent.frameGeometry();

    QuorvadelAlert alert;
    alert.messageText = QStringLiteral("A newer version is available.");
    alert.addButton(QStringLiteral("Download"));
    alert.addButton(QStringLiteral("Later"));
    QPoint shownAt;
    bool answeredBeforeHandler = false;
    whenShown(alert, [&](QDialog* d) {
        // Taken while the sheet is up, since beginSheetModal returns after the panel has been
        // hidden again.
        shownAt = d->frameGeometry().topLeft();
        clickFace(alert.buttons[1]);
    });
    std::vector<int> got;
    auto target = std::make_unique<QObject>();
    alert.beginSheetModal(&parent, weakly<int>(target.get(), [&](int r) {
                              // Records whether the panel was already hidden when the handler ran,
                              // so a handler may open something else without the sheet still being
                              // there.
                              answeredBeforeHandler = !alert.window()->isVisible();
                              got.push_back(r);
                          }));
    EXPECT_EQ(got, std::vector<int>{1001});
    EXPECT_TRUE(answeredBeforeHandler);
    const int h = alert.window()->height();
    // Centred across the parent's frame, and above the middle by a tenth of the frame height. For
    // a frame at y 100 with height 600 and a panel 200 high, y is 100 + 300 - 100 - 60 = 240.
    EXPECT_EQ(shownAt.x(), frame.x() + frame.width() / 2 - 210);
    EXPECT_EQ(shownAt.y(), int(std::lround(frame.y() + frame.height() / 2.0 - h / 2.0 - 0.1 * frame.height())));

    // The handler's target gone: the answer still ends the run, the handler does nothing.
    whenShown(alert, [&](QDialog* d) {
        // The target goes away while the sheet is open, after the handler was bound to it. Return
        // would report 1000, so a list that still holds just 1001 shows that the handler was
        // skipped.
        target.reset();
        QTest::keyClick(keyTarget(d), Qt::Key_Return);
    });
    alert.beginSheetModal(&parent, weakly<int>(target.get(), [&](int r) { got.push_back(r); }));
    EXPECT_EQ(got, std::vector<int>{1001});
}

}  // namespace
}  // namespace qv
