/*
 * Paints panels, faces, screens and heads from a few small pieces: one-point lines along a
 * rectangle's edges, rounded paths and vertical two-colour gradients, with colours read from the
 * current theme at each call. The two costly results, the antialiased rim and the blurred glow,
 * are kept as images in static tables keyed by size, radius, colour and pixel ratio among others.
 * Those tables are shared without a lock, so the calls belong on one thread. Several primitives
 * also draw one row below the rectangle they are given, which the caller has to leave free.
 */
#include "interface/chrome.h"

#include <QFontMetricsF>
#include <QHash>
#include <QImage>
#include <QLinearGradient>
#include <QPaintDevice>
#include <QPainterPath>
#include <algorithm>
#include <cmath>
#include <vector>

#include "interface/fonts.h"
#include "interface/layer_cache.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv::Chrome {

namespace {

qreal radiusOr(std::optional<qreal> radius) { return radius ? *radius : Theme::current().radius; }

QRectF topLine(const QRectF& r) { return QRectF(r.left(), r.top(), r.width(), 1); }
QRectF bottomLine(const QRectF& r) { return QRectF(r.left(), r.bottom() - 1, r.width(), 1); }
// Starts at r.bottom(), so this row lies just outside r: for a rectangle from y 10 to 30 it covers
// 30 to 31, while bottomLine covers 29 to 30.
QRectF lineUnder(const QRectF& r) { return QRectF(r.left(), r.bottom(), r.width(), 1); }
// Keeps a highlight on the straight part of a rounded edge. A 20-wide face with radius 3 leaves
// 14; one narrower than two radii leaves 0, which fill() then skips.
QRectF insetByRadius(const QRectF& r, qreal radius) {
    return QRectF(r.left() + radius, r.top(), std::max<qreal>(0, r.width() - 2 * radius), r.height());
}

QPainterPath rounded(const QRectF& r, qreal radius) {
    QPainterPath path;
    if (radius > 0)
        path.addRoundedRect(r, radius, radius);
    else
        path.addRect(r);
    return path;
}

void gradient(QPainter& p, const QPainterPath& path, const QRectF& r, const QColor& top, const QColor& bottom) {
    QLinearGradient g(QPointF(0, r.top()), QPointF(0, r.bottom()));
    g.setColorAt(0, top);
    g.setColorAt(1, bottom);
    p.fillPath(path, g);
}

// Skips empty and negative sizes, so callers can subtract without checking: a closed panel one
// point high gives its sides a height of -1, and they are left out.
void fill(QPainter& p, const QRectF& r, const QColor& colour) {
    if (r.width() > 0 && r.height() > 0) p.fillRect(r, colour);
}

// Separable Gaussian on an alpha mask, sigma in device pixels.
void blurAlpha(std::vector<float>& a, int w, int h, qreal sigma) {
    if (sigma <= 0) return;
    // Beyond three sigma the bell is close to nothing, so the kernel stops there: sigma 2 gives a
    // reach of 6 and 13 weights.
    int reach = int(std::ceil(sigma * 3));
    std::vector<float> kernel(size_t(2 * reach + 1));
    float sum = 0;
    for (int i = -reach; i <= reach; ++i) sum += kernel[size_t(i + reach)] = float(std::exp(-(i * i) / (2 * sigma * sigma)));
    for (float& k : kernel) k /= sum;
    std::vector<float> tmp(a.size());
    // Rows are blurred into tmp first, then columns from tmp back into a, which costs two short
    // sums per pixel instead of one over a square. Neighbours outside the mask count as 0, so
    // coverage fades near a border unless the caller leaves padding.
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -reach; i <= reach; ++i) {
                int xi = x + i;
                if (xi >= 0 && xi < w) s += a[size_t(y * w + xi)] * kernel[size_t(i + reach)];
            }
            tmp[size_t(y * w + x)] = s;
        }
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            float s = 0;
            for (int i = -reach; i <= reach; ++i) {
                int yi = y + i;
                if (yi >= 0 && yi < h) s += tmp[size_t(yi * w + x)] * kernel[size_t(i + reach)];
            }
            a[size_t(y * w + x)] = s;
        }
}

void strokeRim(QPainter& p, const QRectF& r, qreal radius, const QColor& colour) {
    p.save();
    p.setPen(QPen(colour, 1));
    p.setBrush(Qt::NoBrush);
    // Half a point inwards puts the one-point pen on the outermost row: an edge at 0 is stroked
    // along 0.5 and covers 0 to 1.
    p.drawPath(rounded(r.adjusted(0.5, 0.5, -0.5, -0.5), radius));
    p.restore();
}

// The rim's stroke from an image of it, when the painter takes one pixel for
// pixel and the rim lies on whole pixels: the antialiased stroker costs as
// much as filling the whole screen. The stroke keeps to a band along the
// edges; the straight runs come from the image, the corners are stroked in
// place under a clip, since a thin stroke blends its joins twice and two
// blends over the ground differ from their sum blended once.
bool rimFromImage(QPainter& p, const QRectF& r, qreal radius, const QColor& colour) {
    // Each refusal comes before anything is painted, so the caller can still stroke the whole rim.
    // !(radius >= 0) turns away NaN as well as negative values.
    if (!takesLayers(p) || !(radius >= 0) || radius > 64) return false;
    const QPointF corner = p.deviceTransform().map(r.topLeft());
    const int dpr = static_cast<int>(p.deviceTransform().m11());
    const qreal w = r.width() * dpr, h = r.height() * dpr;
    // The corner arc ends within the radius and the stroke is one point wide, so this band
    // contains both. Radius 3 gives 4, and a 100 by 50 rim splits into two 92 by 4 runs, two 4 by
    // 42 runs and four 4 by 4 corners.
    const qreal band = std::ceil(radius) + 1;
    // Position and size in device pixels must be whole, or the copied runs would be resampled.
    // Both sides must exceed two bands so that a straight run remains, and the image is held to 1
    // << 24 pixels.
    if (corner.x() != std::floor(corner.x()) || corner.y() != std::floor(corner.y()) || w != std::floor(w) ||
        h != std::floor(h) || 2 * band >= r.width() || 2 * band >= r.height() || w * h > 1 << 24)
        return false;
    const LayerSetting setting = LayerSetting::of(p, r.size().toSize());
    const QString key = QStringLiteral("%1x%2 %3 %4 %5 %6")
                            .arg(w)
                            .arg(h)
                            .arg(radius)
                            .arg(colour.rgba64().toArgb32(), 0, 16)
                            .arg(dpr)
                            .arg(int(setting.hints));
    static QHash<QString, QImage> images;
    auto it = images.find(key);
    if (it == images.end()) {
        QImage image(int(w), int(h), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(dpr);
        image.fill(Qt::transparent);
        {
            QPainter on(&image);
            setting.prepare(on);
            strokeRim(on, QRectF(0, 0, r.width(), r.height()), radius, colour);
        }
        if (images.size() > 64) images.clear();
        it = images.insert(key, image);
    }
    // The source rectangle counts image pixels and the target counts points, hence dpr on the
    // source only.
    const auto part = [&](qreal x, qreal y, qreal pw, qreal ph) {
        p.drawImage(QRectF(r.left() + x, r.top() + y, pw, ph), *it, QRectF(x * dpr, y * dpr, pw * dpr, ph * dpr));
    };
    const qreal W = r.width(), H = r.height();
    part(band, 0, W - 2 * band, band);
    part(band, H - band, W - 2 * band, band);
    part(0, band, band, H - 2 * band);
    part(W - band, band, band, H - 2 * band);
    // Each clip is one band square, so the full stroke drawn under it adds just that corner and
    // doesn't blend over the runs already copied.
    for (const QPointF at : {QPointF(0, 0), QPointF(W - band, 0), QPointF(0, H - band), QPointF(W - band, H - band)}) {
        p.save();
        p.setClipRect(QRectF(r.topLeft() + at, QSizeF(band, band)), Qt::IntersectClip);
        strokeRim(p, r, radius, colour);
        p.restore();
    }
    return true;
}

}  // namespace

QColor frameColour() {
    static const QColor colour = QColor::fromRgbF(1, 1, 1, 0.13f);
    return colour;
}

void panel(QPainter& p, const QRectF& r, bool openBottom) {
    const Palette& pal = Theme::current();
    fill(p, r, pal.ground);
    fill(p, topLine(r), pal.edgeHi);
    // The one-point frame as fills that never overlap (its colour is translucent):
    // the same pixels as a stroke on the half-point line, without the stroker,
    // whose antialiased path is far slower on large panels.
    const QColor frame = frameColour();
    // The sides begin under the top line and, on a closed panel, end above the bottom one, so no
    // corner pixel takes the translucent frame twice. An open panel has no bottom line, so its
    // sides run all the way down.
    const qreal sideTop = r.top() + 1;
    const qreal sideBottom = openBottom ? r.bottom() : r.bottom() - 1;
    fill(p, topLine(r), frame);
    fill(p, QRectF(r.left(), sideTop, 1, sideBottom - sideTop), frame);
    fill(p, QRectF(r.right() - 1, sideTop, 1, sideBottom - sideTop), frame);
    if (!openBottom) {
        fill(p, bottomLine(r), frame);
        fill(p, lineUnder(r), pal.edgeLo);
    }
}

void raised(QPainter& p, const QRectF& r, bool hover, std::optional<qreal> radius) {
    const Palette& pal = Theme::current();
    qreal rad = radiusOr(radius);
    gradient(p, rounded(r, rad), r, hover ? pal.faceHoverTop : pal.faceTop, hover ? pal.faceHoverBottom : pal.faceBottom);
    fill(p, topLine(insetByRadius(r, rad)), pal.edgeHi);
    fill(p, lineUnder(r), pal.edgeLo);
}

void glow(QPainter& p, const QRectF& r, const QColor& colour, qreal radius) {
    const Palette& pal = Theme::current();
    if (pal.glow <= 0 || r.width() <= 0 || r.height() <= 0) return;
    qreal dpr = p.device() ? p.device()->devicePixelRatioF() : 1.0;
    QColor tint = colour.toRgb();
    tint.setAlphaF(float(pal.glowAlpha * colour.alphaF()));
    // A shadow's blur radius is about two standard deviations.
    qreal sigma = pal.glow / 2;
    // Leaves room for the blur's full reach, with one point over for rounding. A theme glow of 6
    // gives sigma 3 and a pad of 10; at a pixel ratio of 2 that is 20 pixels for a reach of 18.
    int pad = int(std::ceil(sigma * 3)) + 1;
    // Rounded up to whole points, so faces that differ by a fraction can share one image.
    QSize size(int(std::ceil(r.width())), int(std::ceil(r.height())));
    QString key = QStringLiteral("%1x%2 %3 %4 %5 %6")
                      .arg(size.width())
                      .arg(size.height())
                      .arg(radius)
                      .arg(tint.rgba(), 0, 16)
                      .arg(pal.glow)
                      .arg(dpr);
    static QHash<QString, QImage> images;
    auto it = images.find(key);
    if (it == images.end()) {
        int w = int(std::ceil((size.width() + 2 * pad) * dpr));
        int h = int(std::ceil((size.height() + 2 * pad) * dpr));
        QImage mask(w, h, QImage::Format_Alpha8);
        mask.fill(0);
        {
            QPainter mp(&mask);
            mp.setRenderHint(QPainter::Antialiasing);
            mp.scale(dpr, dpr);
            mp.fillPath(rounded(QRectF(pad, pad, size.width(), size.height()), radius), QColor(0, 0, 0, 255));
        }
        std::vector<float> a(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y) {
            const uchar* line = mask.constScanLine(y);
            for (int x = 0; x < w; ++x) a[size_t(y * w + x)] = line[x] / 255.f;
        }
        blurAlpha(a, w, h, sigma * dpr);
        QImage out(w, h, QImage::Format_ARGB32_Premultiplied);
        const float ca = float(tint.alphaF());
        for (int y = 0; y < h; ++y) {
            auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < w; ++x) {
                float alpha = std::clamp(a[size_t(y * w + x)] * ca, 0.f, 1.f);
                // The format is premultiplied, so each channel already carries the alpha: full red
                // at alpha 0.5 is stored as 128, 0, 0, 128.
                line[x] = qRgba(int(std::lround(tint.redF() * alpha * 255)), int(std::lround(tint.greenF() * alpha * 255)),
                                int(std::lround(tint.blueF() * alpha * 255)), int(std::lround(alpha * 255)));
            }
        }
        out.setDevicePixelRatio(dpr);
        if (images.size() > 256) images.clear();
        it = images.insert(key, out);
    }
    p.drawImage(QPointF(r.left() - pad, r.top() - pad), *it);
}

void cap(QPainter& p, const QRectF& r, const QColor& colour, std::optional<qreal> radius) {
    const Palette& pal = Theme::current();
    qreal rad = radiusOr(radius);
    QPainterPath path = rounded(r, rad);
    glow(p, r, colour, rad);
    p.fillPath(path, colour);
    gradient(p, path, r, lighter(colour, 0.14), darker(colour, 0.06));
    fill(p, topLine(insetByRadius(r, rad)), QColor::fromRgbF(1, 1, 1, 0.28f));
    fill(p, lineUnder(r), pal.edgeLo);
}

void sunken(QPainter& p, const QRectF& r, std::optional<QColor> fillColour, std::optional<qreal> radius) {
    const Palette& pal = Theme::current();
    qreal rad = radiusOr(radius);
    p.fillPath(rounded(r, rad), fillColour ? *fillColour : pal.slot);
    fill(p, topLine(insetByRadius(r, rad)), pal.sunkLo);
    fill(p, lineUnder(r), pal.sunkHi);
}


void screenRim(QPainter& p, const QRectF& r, std::optional<qreal> radius) {
    const Palette& pal = Theme::current();
    qreal rad = radiusOr(radius);
    fill(p, topLine(insetByRadius(r, rad)), pal.sunkLo);
    if (!rimFromImage(p, r, rad, pal.rim)) strokeRim(p, r, rad, pal.rim);
}

void screen(QPainter& p, const QRectF& r, std::optional<qreal> radius) {
    const Palette& pal = Theme::current();
    qreal rad = radiusOr(radius);
    gradient(p, rounded(r, rad), r, pal.screenTop, pal.screenBottom);
    screenRim(p, r, rad);
}

void head(QPainter& p, const QRectF& r) {
    const Palette& pal = Theme::current();
    QPainterPath path;
    path.addRect(r);
    gradient(p, path, r, pal.headTop, pal.headBottom);
    fill(p, topLine(r), pal.edgeHi);
    fill(p, bottomLine(r), pal.edgeLo);
}

void busLine(QPainter& p, const QRectF& r, const QColor& colour) {
    if (colour.alpha() == 0) return;
    // Two points high with a radius of 1, so both ends are half circles, and it stays inside the
    // lower edge of r.
    p.fillPath(rounded(QRectF(r.left(), r.bottom() - 2, r.width(), 2), 1), colour);
}

void chevron(QPainter& p, QPointF at, const QColor& colour, qreal size, bool up) {
    // Half the arrow's height: size 8 gives 1.52, so the ends lie 1.52 above `at` and the point
    // 1.52 below. A negative d swaps the two and the arrow points up.
    qreal d = 0.19 * size * (up ? -1 : 1);
    QPainterPath path;
    path.moveTo(at.x() - size / 2, at.y() - d);
    path.lineTo(at.x(), at.y() + d);
    path.lineTo(at.x() + size / 2, at.y() - d);
    p.save();
    QPen pen(colour, 1.4, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawPath(path);
    p.restore();
}

QRectF section(QPainter& p, const QRectF& r, const std::optional<QString>& title, std::optional<QColor> titleColour,
               const QString& note, std::optional<QColor> noteColour, const QFont* noteFont) {
    const Palette pal = Theme::current();
    panel(p, r);
    if (!title) return r;
    QRectF headRect(r.left(), r.top(), r.width(), sectionHead);
    head(p, headRect);
    busLine(p, headRect.adjusted(4, 0, -4, 0), pal.busLine);

    qreal titleEnd = r.left() + 10;
    if (const QFont* font = Fonts::caption(10)) {
        QFont f = kerned(*font, Palette::titleKern);
        QString text = Palette::caption(*title);
        QFontMetricsF m(f);
        qreal w = m.horizontalAdvance(text);
        qreal h = m.height();
        p.save();
        p.setFont(f);
        p.setPen(titleColour ? *titleColour : pal.text);
        // drawText takes a baseline: half the line height above the head's centre is the top of
        // the text, and the ascent leads down from there.
        p.drawText(QPointF(r.left() + 10, headRect.center().y() - h / 2 + m.ascent()), text);
        p.restore();
        titleEnd = r.left() + 10 + std::ceil(w);
    }

    const QFont* nf = noteFont ? noteFont : Fonts::meta(10);
    if (!note.isEmpty() && nf) {
        qreal lh = lineHeight(nf);
        // Runs from 14 after the title to 10 before the right edge. With r.left() 0, a width of
        // 200 and a title 50.2 wide, titleEnd is 61 and the note gets 115 from x 75; at 20 or less
        // it is dropped.
        QRectF noteRect(titleEnd + 14, headRect.center().y() - lh / 2, std::max<qreal>(0, r.right() - 10 - titleEnd - 14), lh);
        if (noteRect.width() > 20) drawTruncated(p, note, noteRect, *nf, noteColour ? *noteColour : pal.dim, true);
    }
    return QRectF(r.left(), r.top() + sectionHead, r.width(), std::max<qreal>(0, r.height() - sectionHead));
}

}  // namespace qv::Chrome
