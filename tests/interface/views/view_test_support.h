// What the view tests share: drawing a view into an image, reading its
// pixels, the palette's colours they expect, and log rows to feed them.
#pragma once

#include <QColor>
#include <QImage>
#include <QRect>
#include <cstdint>
#include <vector>

#include "findings/log.h"
#include "interface/theme.h"

class QWidget;

namespace qv::viewtest {

// Fills an image before a view is drawn into it, so that pixels the view left alone show.
inline const QColor kBackdrop(200, 30, 160);

// Colours of the dark palette as the tests expect them.
inline const QColor kGround = Theme::hex(u"#2b2b2a");
inline const QColor kText = Theme::hex(u"#ecebe6");
inline const QColor kDim = Theme::hex(u"#a7a39b");
inline const QColor kFaint = Theme::hex(u"#74716a");
inline const QColor kBad = Theme::hex(u"#ff5c4d");
inline const QColor kBadUi = Theme::hex(u"#ff5c4d");
inline const QColor kBlue = Theme::hex(u"#3478d4");
inline const QColor kPurple = Theme::hex(u"#b48cff");

// The view drawn through QWidget::render at `scale` pixels per point over `backdrop`.
QImage rendered(QWidget& w, int scale = 1, QColor backdrop = kBackdrop);
// The view as it grabs itself, without alpha.
QImage picture(QWidget& w);

// The largest difference of one of the red, green and blue components.
int distance(QColor a, QColor b);
// Each component within `tol`.
bool near(QColor a, QColor b, int tol = 3);
// `top` at alpha `a` on top of the opaque `under`, as one opaque colour.
QColor over(QColor top, double a, QColor under);
// The same at `top`'s own alpha.
QColor over(QColor top, QColor under);

// Pixels of the box within `tolerance` of the colour, and those farther; the
// box is in points of the image (its device pixel ratio) and cut to the image.
int pixelsNear(const QImage& img, QRect box, QColor colour, int tolerance = 12);
int pixelsFar(const QImage& img, QRect box, QColor colour, int tolerance = 30);

// Options of Log::add, one field at a time.
LogAddOptions clearedRow();
LogAddOptions membersRow(std::vector<std::int64_t> members, bool all = false);

}  // namespace qv::viewtest
