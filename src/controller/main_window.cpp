/*
 * Sizes the window outward from its content and leaves the decision to close to the shouldClose
 * callback, which the owner sets.
 */
#include "controller/main_window.h"

#include <QCloseEvent>
#include <QMenuBar>
#include <QWindow>

namespace qv {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {}

void MainWindow::setContentSize(QSize size) {
    // The menu bar sits above the content; the window grows by it.
    const int bar = menuWidget() && !menuWidget()->isHidden() ? menuWidget()->sizeHint().height() : 0;
    resize(size.width(), size.height() + bar);
    // Set directly, so contentSize does not depend on when the window lays itself out.
    if (QWidget* c = centralWidget()) c->resize(size);
}

QSize MainWindow::contentSize() const {
    return centralWidget() ? centralWidget()->size() : size();
}

bool MainWindow::isShown() const {
    if (!isVisible() || isMinimized()) return false;
    // The native handle may not exist yet.
    const QWindow* w = windowHandle();
    return w && w->isExposed();
}

void MainWindow::closeEvent(QCloseEvent* event) {
    if (shouldClose && !shouldClose()) {
        event->ignore();
        return;
    }
    event->accept();
}

}  // namespace qv
