/*
 * Spreads the current theme's colours over Qt's palette roles. The theme is read once per call, so
 * a palette already handed out doesn't follow a later change.
 */
#include "app/dark_palette.h"

#include "interface/theme.h"

namespace qv {

QPalette darkPalette() {
    const Palette& t = Theme::current();
    QPalette p;
    p.setColor(QPalette::Window, t.floor);
    p.setColor(QPalette::WindowText, t.text);
    p.setColor(QPalette::Base, t.ground);
    p.setColor(QPalette::AlternateBase, t.lane);
    p.setColor(QPalette::ToolTipBase, t.ground);
    p.setColor(QPalette::ToolTipText, t.text);
    p.setColor(QPalette::PlaceholderText, t.faint);
    p.setColor(QPalette::Text, t.text);
    p.setColor(QPalette::Button, t.faceBottom);
    p.setColor(QPalette::ButtonText, t.text);
    p.setColor(QPalette::BrightText, t.onAccent);
    p.setColor(QPalette::Highlight, t.accent);
    p.setColor(QPalette::HighlightedText, t.onAccent);
    p.setColor(QPalette::Link, t.accent);
    // A colour set without a group covers the disabled state too, so these three must come after
    // the general ones.
    p.setColor(QPalette::Disabled, QPalette::WindowText, t.faint);
    p.setColor(QPalette::Disabled, QPalette::Text, t.faint);
    p.setColor(QPalette::Disabled, QPalette::ButtonText, t.faint);
    return p;
}

}  // namespace qv
