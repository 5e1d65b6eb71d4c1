// The window's push button: plain, or wearing the chrome face, unlit or lit with a glow.
#pragma once

#include <QColor>
#include <QPushButton>
#include <optional>

namespace qv {

// A push button that can wear the chrome face. A widget clips to its rectangle, so the face sits
// inside the widget with a margin all round that holds the line under the face and the glow of a lit
// face; place it with setFaceGeometry(). Only the face answers the mouse.
class ChromeButton : public QPushButton {
    Q_OBJECT
public:
    static constexpr int faceMargin = 8;

    explicit ChromeButton(const QString& title = QString(), QWidget* parent = nullptr);

    // Gives the button the chrome face: lit in the colour with a glow, or the unlit face. Calling it
    // again restyles the same face.
    void chromeFace(std::optional<QColor> lit = std::nullopt);
    bool hasChromeFace() const { return faced_; }
    std::optional<QColor> litColour() const { return lit_; }
    // glowAlpha while lit, 0 otherwise.
    qreal glowOpacity() const;

    // The face's rectangle in the parent's coordinates; the widget is that plus the margin.
    void setFaceGeometry(const QRect& face);
    QRect faceGeometry() const;
    // The face in the widget's own coordinates.
    QRectF faceRect() const;

    // Title colour; by default onMarker when lit, text when not (faint when disabled).
    void setTitleColour(std::optional<QColor> colour);
    std::optional<QColor> titleColour() const { return titleColour_; }
    QColor shownTitleColour() const;

    int tag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    bool hitButton(const QPoint& pos) const override;

private:
    bool faced_ = false;
    std::optional<QColor> lit_;
    std::optional<QColor> titleColour_;
    int tag_ = 0;
};

}  // namespace qv
