// The one application menu, its update items and the about panel.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>

#include "app/app_delegate.h"
#include "app/update/update.h"
#include "app/update/update_prefs.h"
#include "app/update/update_watch.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "interface/quorvadel_alert.h"

namespace qv {

namespace {

// Gives "?" both when QV_VERSION is undefined and when it is defined as an empty literal. The
// macro has to expand to a string literal, because QStringLiteral takes nothing else.
QString versionText() {
#ifdef QV_VERSION
    const QString v = QStringLiteral(QV_VERSION);
    return v.isEmpty() ? QStringLiteral("?") : v;
#else
    return QStringLiteral("?");
#endif
}

}  // namespace

void AppDelegate::buildMenu() {
    // ctrl and its window must exist before this runs; neither is checked here.
    MainWindow* win = ctrl->win.get();
    QMenu* menu = win->menuBar()->addMenu(QStringLiteral("Quorvadel"));
    menu->addAction(QStringLiteral("About Quorvadel"), this, &AppDelegate::about);
    // The pointer is kept so that refreshUpdateMenu can change the title later without rebuilding
    // the menu.
    updateItem = menu->addAction(Update::menuTitle(UpdateWatch::shared().available()), this,
                                 &AppDelegate::checkForUpdates);
    QAction* autoItem = menu->addAction(QStringLiteral("Check for Updates Automatically"), this,
                                        &AppDelegate::toggleUpdateAuto);
    // Checkable has to come first, since setChecked has no effect on an action that is not
    // checkable. Setting the mark from code does not emit triggered, so toggleUpdateAuto does not
    // run here.
    autoItem->setCheckable(true);
    autoItem->setChecked(UpdatePrefs::isAuto());
    updateAutoItem = autoItem;
    menu->addSeparator();
    QAction* hide = menu->addAction(QStringLiteral("Hide Quorvadel"), win, &QWidget::showMinimized);
    hide->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    // Closing the window asks the one quit question; the last window closed ends the program.
    QAction* quit = menu->addAction(QStringLiteral("Quit Quorvadel"), win, &QWidget::close);
    quit->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_Q));
}

void AppDelegate::refreshUpdateMenu() {
    // Before buildMenu has run there is no item, and the call does nothing; buildMenu reads the
    // current offer itself.
    if (updateItem) updateItem->setText(Update::menuTitle(UpdateWatch::shared().available()));
}

void AppDelegate::about() {
    // Without a controller the box simply opens with no parent.
    QWidget* parent = ctrl ? ctrl->win.get() : nullptr;
    if (parent) parent->activateWindow();
    const QString credits = QStringLiteral(
        "Sends a test signal out, takes everything back in and measures every channel on the way. Meant for "
        "checking an audio interface or a MADI link without having to sit and listen to it for an hour.<br><br>"
        "Every finding carries the time of day; a dropout, gap, glitch, clip or dead channel also gets a snapshot "
        "of the waveform. After an endurance run you know not only that something happened, but when.");
    QMessageBox::about(parent, QStringLiteral("About Quorvadel"),
                       QStringLiteral("<p align=\"center\"><b>Quorvadel</b><br>Version ") + versionText() +
                           QStringLiteral("</p><p align=\"center\"><small>") + credits +
                           QStringLiteral("</small></p>"));
}

void AppDelegate::checkForUpdates() {
    auto& watch = UpdateWatch::shared();
    // An offer that is already known is shown at once, and no new look is started.
    if (const auto& offer = watch.available()) {
        watch.popUp(*offer, true);
        return;
    }
    // The answer may come after this delegate is gone, so the callback holds a QPointer and tests
    // it before any use. A newer version raises no alert here; only "up to date" and a failed
    // check do.
    watch.look(true, [guard = QPointer<AppDelegate>(this)](const UpdateWatch::Outcome& outcome) {
        if (!guard || outcome.kind == UpdateWatch::Outcome::Kind::newer) return;
        if (guard->ctrl) guard->ctrl->win->activateWindow();
        QuorvadelAlert alert;
        if (outcome.kind == UpdateWatch::Outcome::Kind::upToDate) {
            alert.alertStyle = QuorvadelAlert::Style::informational;
            alert.messageText = QStringLiteral("Quorvadel is up to date");
            alert.informativeText = QStringLiteral("You have ") + QString::fromStdString(outcome.text) +
                                    QStringLiteral(", the newest version.");
        } else {
            alert.alertStyle = QuorvadelAlert::Style::warning;
            alert.messageText = QStringLiteral("Could not check for updates");
            alert.informativeText = QString::fromStdString(outcome.text);
        }
        alert.runModal();
    });
}

void AppDelegate::toggleUpdateAuto() {
    UpdatePrefs::setAuto(!UpdatePrefs::isAuto());
    // Qt has already flipped the mark by the time a click arrives. Reading the preference back
    // makes the mark show what is stored, not what was clicked.
    if (updateAutoItem) updateAutoItem->setChecked(UpdatePrefs::isAuto());
}

}  // namespace qv
