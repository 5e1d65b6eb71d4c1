/*
 * Draws widgets off screen and measures the pixels by colour. Every colour check rests on
 * distance(), the largest difference of one component, so a tolerance means the same in near() and
 * in both pixel counters, which differ only in the test they hand to pixelsWhere().
 */
#include "tests/interface/views/view_test_support.h"

#include <QWidget>
#include <algorithm>
#include <cstdlib>
#include <utility>

namespace qv::viewtest {

namespace {

// Pixels of the box (in points) whose distance from the colour passes `keep`.
template <class Keep>
int pixelsWhere(const QImage& img, QRect box, QColor colour, Keep keep) {
    const int s = static_cast<int>(img.devicePixelRatio());
    // Points become pixels here: at ratio 2 a 10 × 5 box at (3, 4) covers x 6 … 25 and y 8 … 17. A
    // box wholly outside the image counts 0.
    const QRect px = QRect(box.topLeft() * s, box.size() * s).intersected(img.rect());
    int n = 0;
    for (int y = px.top(); y <= px.bottom(); ++y)
        for (int x = px.left(); x <= px.right(); ++x) n += keep(distance(img.pixelColor(x, y), colour));
    return n;
}

}  // namespace

QImage rendered(QWidget& w, int scale, QColor backdrop) {
    QImage img(w.size() * scale, QImage::Format_ARGB32_Premultiplied);
    // Set before rendering, so that the widget paints in points and fills the enlarged image.
    img.setDevicePixelRatio(scale);
    img.fill(backdrop);
    // DrawChildren without DrawWindowBackground keeps the backdrop wherever the view paints
    // nothing.
    w.render(&img, QPoint(), QRegion(), QWidget::DrawChildren);
    return img;
}

QImage picture(QWidget& w) { return w.grab().toImage().convertToFormat(QImage::Format_RGB32); }

int distance(QColor a, QColor b) {
    return std::max({std::abs(a.red() - b.red()), std::abs(a.green() - b.green()), std::abs(a.blue() - b.blue())});
}

bool near(QColor a, QColor b, int tol) { return distance(a, b) <= tol; }

QColor over(QColor top, double a, QColor under) {
    // Black at 0.6 over a component of 255 leaves 102.
    return QColor::fromRgbF(float(top.redF() * a + under.redF() * (1 - a)),
                            float(top.greenF() * a + under.greenF() * (1 - a)),
                            float(top.blueF() * a + under.blueF() * (1 - a)));
}

QColor over(QColor top, QColor under) { return over(top, top.alphaF(), under); }

int pixelsNear(const QImage& img, QRect box, QColor colour, int tolerance) {
    return pixelsWhere(img, box, colour, [tolerance](int d) { return d <= tolerance; });
}

int pixelsFar(const QImage& img, QRect box, QColor colour, int tolerance) {
    return pixelsWhere(img, box, colour, [tolerance](int d) { return d > tolerance; });
}

LogAddOptions clearedRow() {
    LogAddOptions o;
    o.cleared = true;
    return o;
}

LogAddOptions membersRow(std::vector<std::int64_t> members, bool all) {
    LogAddOptions o;
    o.members = std::move(members);
    o.allMembers = all;
    return o;
}

}  // namespace qv::viewtest
