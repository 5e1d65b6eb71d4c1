// One titled panel of the window's floor, as the root view lays it out.
#pragma once

#include <QRectF>
#include <QString>

#include "interface/palette.h"

namespace qv {

// One titled panel as a FlippedView draws it.
struct Section {
    QRectF frame;
    QString title;
    QString note = QString();
    PaletteColour noteTone = &Palette::dim;
    bool head = true;

    friend bool operator==(const Section& a, const Section& b) {
        return a.frame.x() == b.frame.x() && a.frame.y() == b.frame.y() && a.frame.width() == b.frame.width() &&
               a.frame.height() == b.frame.height() && a.title == b.title && a.note == b.note &&
               a.noteTone == b.noteTone && a.head == b.head;
    }
};

}  // namespace qv
