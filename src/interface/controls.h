// Factories of plain controls in the kit's fonts and colours. An action holds its target weakly and
// does nothing once the target is gone.
#pragma once

#include <QColor>
#include <QComboBox>
#include <QLabel>
#include <QObject>
#include <QString>
#include <functional>

#include "interface/chrome_button.h"
#include "interface/k.h"

namespace qv::Controls {

// A non-editable label in Fonts::ui(size) and the colour.
QLabel* label(const QString& text, qreal size = 11, const QColor& colour = K::dim());
// The same in Fonts::mono(size) and the palette's text colour.
QLabel* value(const QString& text, qreal size = 11);
// A plain pop-up button in Fonts::ui(11); the action gets the index the user chose.
QComboBox* popup(QObject* target, std::function<void(int)> action);
// A push button in Fonts::ui(11); with toggle it keeps its on or off state. The action gets the button.
ChromeButton* button(const QString& title, QObject* target, std::function<void(ChromeButton*)> action,
                     bool toggle = false);

}  // namespace qv::Controls
