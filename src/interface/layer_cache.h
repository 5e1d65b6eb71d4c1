// Pictures of what a view draws the same way frame after frame, kept in an
// image at the device's pixel ratio and put on the screen with one image
// draw, and whether a painter takes such an image pixel for pixel.
#pragma once

#include <QImage>
#include <QPainter>
#include <QSize>
#include <optional>
#include <utility>

namespace qv {

// Whether the painter maps points to whole device pixels at a whole ratio, so
// that an image made at that ratio lands exactly on the device's pixels.
bool wholePixels(const QPainter& p);
// The same, and the painter rasterises and draws plainly (full opacity,
// source over): an image drawn there gives the pixels its drawing would have
// given in place.
bool takesLayers(const QPainter& p);

// How a layer's image is made for a painter: its size in pixels, ratio,
// format and render hints. A change of any of them draws the layer again.
struct LayerSetting {
    QSize pixels;
    int ratio = 0;
    QImage::Format format = QImage::Format_Invalid;
    QPainter::RenderHints hints;

    static LayerSetting of(const QPainter& p, QSize size);
    // A cleared image of this setting, and a painter on it that draws as p does.
    QImage image() const;
    void prepare(QPainter& on) const;
    friend bool operator==(const LayerSetting&, const LayerSetting&) = default;
};

// One cached layer of a view over its rectangle from (0, 0). Key holds what
// else the layer's pixels depend on; the layer must cover its rectangle with
// opaque paint. Use it only on a painter that takesLayers().
template <class Key>
class LayerCache {
public:
    // Draws the layer, through paint(QPainter&) into the image first when the
    // key or the setting changed.
    template <class Paint>
    void draw(QPainter& p, QSize size, const Key& key, Paint&& paint) {
        const LayerSetting setting = LayerSetting::of(p, size);
        if (!key_ || !(*key_ == key) || !(setting_ == setting)) {
            image_ = setting.image();
            QPainter on(&image_);
            setting.prepare(on);
            std::forward<Paint>(paint)(on);
            key_ = key;
            setting_ = setting;
        }
        // The image is opaque: copying it gives what blending it would.
        const QPainter::CompositionMode mode = p.compositionMode();
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(QPointF(0, 0), image_);
        p.setCompositionMode(mode);
    }

private:
    std::optional<Key> key_;
    LayerSetting setting_;
    QImage image_;
};

}  // namespace qv
