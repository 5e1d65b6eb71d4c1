/*
 * Decides whether a painter can take a prepared picture pixel for pixel, and works out how such a
 * picture must be made. LayerCache compares the result of LayerSetting::of() with the one it kept;
 * when that or the key differs, it makes a new image() and runs prepare() on its painter before
 * the layer is drawn.
 */
#include "interface/layer_cache.h"

#include <QPaintDevice>
#include <QPaintEngine>
#include <QTransform>
#include <cmath>

namespace qv {

bool wholePixels(const QPainter& p) {
    const QTransform& t = p.deviceTransform();
    if (t.type() > QTransform::TxScale) return false;
    const qreal dpr = t.m11();
    return dpr >= 1 && dpr == std::floor(dpr) && t.m22() == dpr && t.dx() == std::floor(t.dx()) &&
           t.dy() == std::floor(t.dy());
}

bool takesLayers(const QPainter& p) {
    const QPaintEngine* engine = p.paintEngine();
    return engine && engine->type() == QPaintEngine::Raster && wholePixels(p) && p.opacity() == 1 &&
           p.compositionMode() == QPainter::CompositionMode_SourceOver;
}

LayerSetting LayerSetting::of(const QPainter& p, QSize size) {
    LayerSetting s;
    // The cast loses nothing once takesLayers() has passed, as the scale is then whole: 300 by 200
    // points at ratio 2 give 600 by 400 pixels.
    s.ratio = static_cast<int>(p.deviceTransform().m11());
    s.pixels = size * s.ratio;
    // A widget's painter ends in its backing store's image; drawing there and
    // drawing into an image of another format need not give the same pixels.
    s.format = QImage::Format_ARGB32_Premultiplied;
    if (const QPaintEngine* engine = p.paintEngine()) {
        const QPaintDevice* device = engine->paintDevice();
        if (device && device->devType() == QInternal::Image) s.format = static_cast<const QImage*>(device)->format();
    }
    s.hints = p.renderHints();
    return s;
}

QImage LayerSetting::image() const {
    QImage image(pixels, format);
    image.setDevicePixelRatio(ratio);
    return image;
}

void LayerSetting::prepare(QPainter& on) const {
    // A new painter can start with hints switched on, so those outside the set must be cleared
    // too.
    on.setRenderHints(~hints, false);
    on.setRenderHints(hints, true);
}

}  // namespace qv
