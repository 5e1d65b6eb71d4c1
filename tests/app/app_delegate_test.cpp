// The launch of a window run: the one menu, the update items, and one quit
// question per quit, whichever way the quit began.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QTest>

#include "app/app_delegate.h"
#include "app/update/update_prefs.h"
#include "app/update/update_watch.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "controller/main_window.h"
#include "settings/settings.h"

namespace qv {
namespace {

QMenu* onlyMenu(const Controller& c) {
    const auto menus = c.win->menuBar()->findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly);
    return menus.size() == 1 ? menus.front() : nullptr;
}

QAction* item(QMenu* menu, const QString& title) {
    for (QAction* a : menu->actions())
        if (a->text() == title) return a;
    return nullptr;
}

class Launch : public ::testing::Test {
protected:
    void SetUp() override { test::clearStore(); }
};

TEST_F(Launch, OneMenuWithItsItemsInOrder) {
    AppDelegate d({"quorvadel", "--nosuchoption"});
    d.launch();
    ASSERT_TRUE(d.ctrl);
    EXPECT_TRUE(Settings::inMemory);
    EXPECT_FALSE(UpdateWatch::shared().started());  // command-line runs never check by themselves
    EXPECT_TRUE(d.ctrl->win->isVisible());
    EXPECT_EQ(d.ctrl->win->contentSize(), QSize(1440, 900));
    QMenu* menu = onlyMenu(*d.ctrl);
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("Quorvadel"));
    QStringList titles;
    for (QAction* a : menu->actions()) titles << (a->isSeparator() ? QStringLiteral("-") : a->text());
    EXPECT_EQ(titles, (QStringList{QStringLiteral("About Quorvadel"), QStringLiteral("Check for Updates\u2026"),
                                   QStringLiteral("Check for Updates Automatically"), QStringLiteral("-"),
                                   QStringLiteral("Hide Quorvadel"), QStringLiteral("Quit Quorvadel")}));
    EXPECT_EQ(item(menu, QStringLiteral("Hide Quorvadel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_H));
    EXPECT_EQ(item(menu, QStringLiteral("Quit Quorvadel"))->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Q));

    // Twice restores the stored flag and the check mark.
    QAction* autoItem = item(menu, QStringLiteral("Check for Updates Automatically"));
    const bool before = UpdatePrefs::isAuto();
    EXPECT_EQ(autoItem->isChecked(), before);
    autoItem->trigger();
    EXPECT_EQ(UpdatePrefs::isAuto(), !before);
    EXPECT_EQ(autoItem->isChecked(), !before);
    autoItem->trigger();
    EXPECT_EQ(UpdatePrefs::isAuto(), before);
    EXPECT_EQ(autoItem->isChecked(), before);

    item(menu, QStringLiteral("Hide Quorvadel"))->trigger();
    EXPECT_TRUE(d.ctrl->win->isMinimized());
    d.ctrl->win->close();
}

TEST_F(Launch, SizeOptionSizesTheContent) {
    AppDelegate d({"quorvadel", "--size", "1600,1100"});
    d.launch();
    EXPECT_EQ(d.ctrl->win->contentSize(), QSize(1600, 1100));
    d.ctrl->win->close();
}

TEST_F(Launch, QuitDuringARealTestAsksOnceAndKeepTestingKeepsRunning) {
    AppDelegate d({"quorvadel"});
    d.launch();
    EXPECT_FALSE(Settings::inMemory);
    Controller& c = *d.ctrl;
    // A real run as the window sees it: running, and no demo source.
    c.running = true;
    QAction* quit = item(onlyMenu(c), QStringLiteral("Quit Quorvadel"));
    int asked = 0;
    test::whenModal([&](QWidget* w) {
        ++asked;
        QTest::keyClick(w, Qt::Key_Escape);  // the last button: "Keep Testing"
    });
    quit->trigger();
    EXPECT_EQ(asked, 1);
    EXPECT_TRUE(c.win->isVisible());
    EXPECT_TRUE(c.running);

    test::whenModal([&](QWidget* w) {
        ++asked;
        QTest::keyClick(w, Qt::Key_Return);  // the first button: "Stop and Quit"
    });
    quit->trigger();
    EXPECT_EQ(asked, 2);
    EXPECT_FALSE(c.win->isVisible());
    // The quit that follows the confirmed close asks nothing more.
    EXPECT_TRUE(c.mayEnd());
    EXPECT_EQ(asked, 2);
    c.running = false;
    d.willTerminate();
}

}  // namespace
}  // namespace qv
