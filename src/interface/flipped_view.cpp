#include "interface/flipped_view.h"

#include <QPainter>

#include "interface/chrome.h"
#include "interface/theme.h"

namespace qv {

FlippedView::FlippedView(QWidget* parent) : QWidget(parent) {}

void FlippedView::setSections(std::vector<Section> sections) {
    if (sections == sections_) return;
    sections_ = std::move(sections);
    update();
}

void FlippedView::paintEvent(QPaintEvent*) {
    const Palette pal = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(rect(), pal.floor);
    for (const Section& s : sections_)
        Chrome::section(p, s.frame, s.head ? std::optional<QString>(s.title) : std::nullopt, std::nullopt, s.note,
                        pal.*(s.noteTone), nullptr);
}

}  // namespace qv
