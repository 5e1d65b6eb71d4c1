// Colour shortcuts: each returns the like-named member of Theme::current().
#pragma once

#include <QColor>

#include "interface/theme.h"

namespace qv::K {

// Each call asks Theme::current() again, so a colour kept in a variable does not follow a later
// theme change.
inline QColor text() { return Theme::current().text; }
inline QColor dim() { return Theme::current().dim; }
inline QColor faint() { return Theme::current().faint; }
inline QColor wave() { return Theme::current().wave; }
// LanesView draws its RMS bars in this palette member, on top of the envelope bars.
inline QColor waveDim() { return Theme::current().waveDim; }
inline QColor zero() { return Theme::current().zero; }
inline QColor accent() { return Theme::current().accent; }
inline QColor ok() { return Theme::current().ok; }
inline QColor bad() { return Theme::current().bad; }
inline QColor warn() { return Theme::current().warn; }
inline QColor blue() { return Theme::current().blue; }
inline QColor purple() { return Theme::current().purple; }
inline QColor cyan() { return Theme::current().cyan; }
inline QColor okUi() { return Theme::current().okUi; }
inline QColor warnUi() { return Theme::current().warnUi; }
// Separate from bad: for a channel with faults, LanesView writes the number in badUi but fills the
// strip of a low lane with bad.
inline QColor badUi() { return Theme::current().badUi; }
inline QColor blueUi() { return Theme::current().blueUi; }
inline QColor purpleUi() { return Theme::current().purpleUi; }
inline QColor cyanUi() { return Theme::current().cyanUi; }

}  // namespace qv::K
