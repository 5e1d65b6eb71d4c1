// The main window: its central widget is the controller's root view. It asks
// the controller before it closes.
#pragma once

#include <QMainWindow>
#include <functional>

namespace qv {

class MainWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked before the window closes; no answer means yes.
    std::function<bool()> shouldClose;
    // The content (central widget) is resized to this size.
    void setContentSize(QSize size);
    QSize contentSize() const;
    // Visible, not minimised and not covered.
    bool isShown() const;

protected:
    void closeEvent(QCloseEvent* event) override;
};

}  // namespace qv
