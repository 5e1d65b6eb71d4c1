#pragma once

#include <QColor>

namespace qv {

// Mixes the sRGB components towards white by f; alpha kept. An invalid colour comes back unchanged.
QColor lighter(const QColor& colour, qreal f);
// Scales the sRGB components towards black by f; alpha kept.
QColor darker(const QColor& colour, qreal f);

}  // namespace qv
