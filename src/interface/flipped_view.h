// The window's root view: its floor and the titled panels the monitor views sit on.
#pragma once

#include <QImage>
#include <QWidget>
#include <vector>

#include "interface/section.h"

namespace qv {

// The floor of the window and its columns, painting a list of titled panels.
class FlippedView : public QWidget {
    Q_OBJECT
public:
    explicit FlippedView(QWidget* parent = nullptr);

    const std::vector<Section>& sections() const { return sections_; }
    // Redraws only when the list differs from the one shown.
    void setSections(std::vector<Section> sections);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    // The panels change far less often than the views on them are drawn:
    // they are painted once into an image at the device's pixel ratio.
    void paintPanels(QPainter& p) const;
    std::vector<Section> sections_;
    QImage panels_;
};

}  // namespace qv
