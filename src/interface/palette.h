// The palette: every colour and chrome metric of the window's look, and the caption cases.
#pragma once

#include <QColor>
#include <QString>

namespace qv {

// Every colour and chrome metric the drawing code uses. Built once; never changed afterwards.
struct Palette {
    QString name;
    QColor ground;
    QColor lineSoft;
    QColor text;
    QColor dim;
    QColor faint;
    QColor accent;
    QColor accentText;
    QColor onAccent;
    QColor okUi;
    QColor warnUi;
    QColor badUi;
    QColor blueUi;
    QColor purpleUi;
    QColor cyanUi;
    QColor lane;
    QColor laneAlt;
    QColor ruler;
    QColor tick;
    QColor screenDim;
    QColor grid;
    QColor wave;
    QColor waveDim;
    QColor zero;
    QColor meterOff;
    QColor hold;
    QColor selFill;
    QColor selEdge;
    QColor markerUI;
    QColor ok;
    QColor warn;
    QColor bad;
    QColor blue;
    QColor purple;
    QColor cyan;
    qreal radius = 1;
    QColor floor;
    QColor headTop;
    QColor headBottom;
    QColor faceTop;
    QColor faceBottom;
    QColor faceHoverTop;
    QColor faceHoverBottom;
    QColor slot;
    QColor screenTop;
    QColor screenBottom;
    QColor edgeHi;
    QColor edgeLo;
    QColor sunkLo;
    QColor sunkHi;
    QColor rim;
    QColor busLine;
    qreal glow = 5;
    qreal glowAlpha = 0.35;

    // Letter spacing (points) of caption text, section titles and button titles.
    static constexpr qreal captionKern = 0.8;
    static constexpr qreal titleKern = 0.6;
    static constexpr qreal buttonKern = 0;

    // Text on markerUI fills; white whatever the palette.
    QColor onMarker() const { return QColor::fromRgbF(1, 1, 1, 1); }

    // Upper-cases the whole text (Unicode case mapping, no locale).
    static QString caption(const QString& text);
    // Upper-cases the first user-perceived character; the rest stays.
    static QString buttonLabel(const QString& title);
};

// Names one colour member of a palette; resolved against Theme::current() when drawn.
using PaletteColour = QColor Palette::*;

}  // namespace qv
