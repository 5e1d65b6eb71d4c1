/*
 * Both move each component by a share f: at 0.5, lighter by 0.14 gives 0.57 and darker by 0.06
 * gives 0.47. An invalid colour is returned before conversion.
 */
#include "interface/colour.h"

namespace qv {

QColor lighter(const QColor& colour, qreal f) {
    if (!colour.isValid()) return colour;
    QColor c = colour.toRgb();
    auto up = [f](float v) { return float(v + (1 - v) * f); };
    return QColor::fromRgbF(up(c.redF()), up(c.greenF()), up(c.blueF()), c.alphaF());
}

QColor darker(const QColor& colour, qreal f) {
    if (!colour.isValid()) return colour;
    QColor c = colour.toRgb();
    auto down = [f](float v) { return float(v * (1 - f)); };
    return QColor::fromRgbF(down(c.redF()), down(c.greenF()), down(c.blueF()), c.alphaF());
}

}  // namespace qv
