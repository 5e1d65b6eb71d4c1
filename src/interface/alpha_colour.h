// Colours at an alpha, for the monitor views.
#pragma once

#include <QColor>

namespace qv {

// The colour with its alpha set to `alpha`, clamped to 0 … 1.
QColor withAlpha(QColor c, qreal alpha);

// The colour at alpha over an opaque ground, as one opaque colour. Large
// translucent fills cost the painter many times an opaque one.
QColor over(const QColor& c, qreal alpha, const QColor& ground);

}  // namespace qv
