// A pop-up button with its own face and title in the window's look.
#pragma once

#include <QComboBox>
#include <functional>

namespace qv {

// A pop-up button that draws its own face and title; the list opens on a click, as a combo box does.
// While the list is open the face is lit.
class ThemedPopUp final : public QComboBox {
    Q_OBJECT
public:
    explicit ThemedPopUp(QWidget* parent = nullptr);

    bool isOpen() const { return isOpen_; }
    // Called with the chosen item's index whenever the user picks one; holds the target weakly.
    void setAction(QObject* target, std::function<void(int)> action);

    // The label shown for the selected item when avail points are free: the title cut before its
    // first " (" when it does not fit, with the first letter upper-cased (the tail may still be cut).
    QString shownLabel(qreal avail) const;
    // Width free for the label: max(width - 32, 0).
    qreal labelWidth() const;

    void showPopup() override;
    void hidePopup() override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void setClosed();

    bool isOpen_ = false;
    QMetaObject::Connection action_;
};

}  // namespace qv
