// A choice among a few items shown as a row of segments.
#pragma once

#include <QComboBox>
#include <functional>
#include <optional>

namespace qv {

// A pop-up button shown as a row of equal segments, one per item; its list never opens. A click
// on a segment selects that item and reports it as if picked from the list.
class SegmentedPopUp final : public QComboBox {
    Q_OBJECT
public:
    explicit SegmentedPopUp(QWidget* parent = nullptr);

    // Called with the index of a newly chosen segment; holds the target weakly.
    void setAction(QObject* target, std::function<void(int)> action);

    QRectF stripRect() const;
    QRectF segmentRect(int index) const;
    std::optional<int> hoveredSegment() const { return hovered_; }

    void showPopup() override {}

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool event(QEvent* event) override;

private:
    std::optional<int> indexAt(QPointF point) const;
    qreal segmentWidth() const;
    void setHovered(std::optional<int> index);

    std::optional<int> pressed_;
    std::optional<int> hovered_;
    QMetaObject::Connection action_;
};

}  // namespace qv
