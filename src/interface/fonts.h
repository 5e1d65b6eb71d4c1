// Cached font factories. A result is nullptr when the font cannot be made (no GUI application yet);
// callers then skip the text. "bold" means medium weight. Sizes are in device-independent pixels.
// Fonts are made once per key and live for the process; main thread only.
#pragma once

#include <QFont>

namespace qv::Fonts {

const QFont* ui(qreal size, bool bold = false);
// The system family with equal-width digits.
const QFont* mono(qreal size, bool bold = false);
// The same cache entry as ui(size).
const QFont* caption(qreal size);
// Equal-width digits, regular weight, cached under its own key.
const QFont* meta(qreal size);

}  // namespace qv::Fonts
