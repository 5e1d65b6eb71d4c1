/*
 * Clamps the alpha to 0 … 1, then stores it in the colour or mixes it out: white at 0.25 over
 * black becomes opaque 0.25 grey.
 */
#include "interface/alpha_colour.h"

#include <algorithm>

namespace qv {

QColor withAlpha(QColor c, qreal alpha) {
    c.setAlphaF(std::clamp(alpha, 0.0, 1.0));
    return c;
}

QColor over(const QColor& c, qreal alpha, const QColor& ground) {
    const qreal a = std::clamp(alpha, 0.0, 1.0);
    return QColor::fromRgbF(a * c.redF() + (1 - a) * ground.redF(), a * c.greenF() + (1 - a) * ground.greenF(),
                            a * c.blueF() + (1 - a) * ground.blueF());
}

}  // namespace qv
