/*
 * Builds the controller and its window inside the running event loop, then hands over to whatever
 * run the options ask for. launch() has to come first, since it creates ctrl. A run that finishes
 * by itself goes through end(), which releases the controller and leaves the loop with a status;
 * otherwise willTerminate() stops and syncs the controller after the loop.
 */
#include "app/app_delegate.h"
#include "settings/settings.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "app/recorder/recorder.h"
#include "app/update/update_watch.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "controller/std_streams.h"
#include "platform/session/wake_watch.h"

namespace qv {

// options parses the member args, not the parameter, which has been moved from by then; this
// relies on args being declared before options.
AppDelegate::AppDelegate(std::vector<std::string> a)
    : args(std::move(a)), options(Options::parse(args, [](const std::string& line) { writeErrLine(line); })) {}

AppDelegate::~AppDelegate() {
    if (wake_) wake_->stop();
    // The watch is shared, not owned here, so callbacks that speak for this delegate are taken out
    // before it goes.
    auto& watch = UpdateWatch::shared();
    watch.isBusy = [] { return false; };
    watch.onChange = nullptr;
}

void AppDelegate::launch() {
    Settings::inMemory = anyDashed(args);
    ctrl = std::make_unique<Controller>(QSizeF(options.size.width, options.size.height));
    buildMenu();

    MainWindow* win = ctrl->win.get();
    // The menu bar takes its height above the content, not from it.
    win->setContentSize(QSize(static_cast<int>(options.size.width), static_cast<int>(options.size.height)));
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        QRect frame = win->frameGeometry();
        frame.moveCenter(screen->availableGeometry().center());
        win->move(frame.topLeft());
    }
    ctrl->layoutAll();
    win->show();
    win->raise();
    win->activateWindow();

    auto& watch = UpdateWatch::shared();
    // The guard turns null with the delegate, so a late call answers "not busy".
    watch.isBusy = [guard = QPointer<AppDelegate>(this)] { return guard && guard->ctrl && guard->ctrl->running; };
    watch.onChange = [guard = QPointer<AppDelegate>(this)] {
        if (guard) guard->refreshUpdateMenu();
    };
    if (!Settings::inMemory) {
        watch.start();
        wake_ = std::make_unique<platform::WakeWatch>();
        wake_->start([] { UpdateWatch::shared().woke(); });
    }

    // A picture or a movie is best made on a screen of two pixels per point.
    if ((options.shot || options.record) && win->devicePixelRatioF() < 2) {
        // Takes the first such screen that holds the whole frame; if none does, the window stays
        // put. A frame 1000 wide in an area 1920 wide from x 0 lands at 460.
        for (QScreen* screen : QGuiApplication::screens()) {
            const QRect visible = screen->availableGeometry();
            const QRect frame = win->frameGeometry();
            if (screen->devicePixelRatio() < 2 || visible.width() < frame.width() || visible.height() < frame.height())
                continue;
            const double x = visible.x() + visible.width() / 2.0 - frame.width() / 2.0;
            const double y = visible.y() + visible.height() / 2.0 - frame.height() / 2.0;
            win->move(static_cast<int>(std::lround(x)), static_cast<int>(std::lround(y)));
            break;
        }
    }

    applyOptions();
    startRuns();
}

void AppDelegate::willTerminate() {
    // Null after end(), which has already stopped and synced.
    if (!ctrl) return;
    ctrl->stop();
    ctrl->settings.sync();
}

void AppDelegate::end(int status) {
    // Several timers can lead here; the first status wins.
    if (ended_) return;
    ended_ = true;
    // The window goes with the controller: its close must not end the loop with another status.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    if (liveFrames_) liveFrames_->stop();
    if (ctrl) {
        ctrl->stop();
        ctrl->settings.sync();
        // Destroying the controller closes its JACK clients.
        ctrl.reset();
    }
    recorder_.reset();
    QCoreApplication::exit(status);
}

}  // namespace qv
