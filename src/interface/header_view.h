// The "Time of day" panel: the time of day as a large timecode, two lines of
// run information and the run's verdict in a chosen tone.
#pragma once

#include <QString>
#include <QWidget>

#include "interface/palette.h"

class QPainter;

namespace qv {

class HeaderView final : public QWidget {
    Q_OBJECT
public:
    explicit HeaderView(QWidget* parent = nullptr);

    // Written by the test controller; setting a field does not redraw by itself.
    QString tcText = QStringLiteral("00:00:00:00");
    QString verdictText = QStringLiteral("\u2014");
    PaletteColour verdictTone = &Palette::dim;
    QString infoText;
    QString levelText;

    static qreal wantedHeight();

    // Draws the whole view at its current size.
    void paint(QPainter& p);

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace qv
