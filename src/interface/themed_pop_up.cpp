/*
 * Paints the button's face, label and arrow and leaves the list to QComboBox. isOpen_ joins the
 * two: showPopup() sets it before the list appears, and hidePopup() or the Hide event of the
 * list's container clears it through setClosed(), which asks for a redraw. paintEvent() gets its
 * text from shownLabel() and truncates it to the same labelWidth() it was measured against.
 */
#include "interface/themed_pop_up.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>
#include <cmath>

#include "interface/chrome.h"
#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"
#include "interface/weak_callback.h"

namespace qv {

ThemedPopUp::ThemedPopUp(QWidget* parent) : QComboBox(parent) {
    if (const QFont* f = Fonts::ui(11)) setFont(*f);
    // The list in the window's dark colours.
    const Palette& pal = Theme::current();
    QPalette lp = view()->palette();
    lp.setColor(QPalette::Base, pal.ground);
    lp.setColor(QPalette::Window, pal.ground);
    lp.setColor(QPalette::Text, pal.text);
    lp.setColor(QPalette::WindowText, pal.text);
    lp.setColor(QPalette::Highlight, pal.markerUI);
    lp.setColor(QPalette::HighlightedText, pal.onMarker());
    view()->setPalette(lp);
}

void ThemedPopUp::setAction(QObject* target, std::function<void(int)> action) {
    // Drops the earlier connection, so a new action replaces the old one instead of running beside
    // it.
    disconnect(action_);
    action_ = connect(this, &QComboBox::activated, this, weakly<int>(target, std::move(action)));
}

void ThemedPopUp::showPopup() {
    isOpen_ = true;
    // Paints at once, where update() would only queue it, so the face is lit before the list
    // opens.
    repaint();
    QComboBox::showPopup();
    // The list may close on its own (a click outside); its container tells us when it hides.
    if (QWidget* container = view()->parentWidget()) {
        container->removeEventFilter(this);
        container->installEventFilter(this);
        // With no items QComboBox shows no list, so no Hide event would follow and the face would
        // stay lit.
        if (!container->isVisible()) setClosed();
    }
}

void ThemedPopUp::hidePopup() {
    QComboBox::hidePopup();
    setClosed();
}

void ThemedPopUp::setClosed() {
    // Closing can arrive twice, from the Hide event and from hidePopup(); the second call stops
    // here.
    if (!isOpen_) return;
    isOpen_ = false;
    update();
}

bool ThemedPopUp::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Hide && view() && watched == view()->parentWidget()) setClosed();
    return QComboBox::eventFilter(watched, event);
}

qreal ThemedPopUp::labelWidth() const { return std::max<qreal>(width() - 18 - 8 - 6, 0); }

QString ThemedPopUp::shownLabel(qreal avail) const {
    QString title = currentIndex() >= 0 ? itemText(currentIndex()) : QString();
    const QFont* font = Fonts::ui(11);
    if (font) {
        QFont f = kerned(*font, Palette::buttonKern);
        qsizetype cut = title.indexOf(QStringLiteral(" ("));
        // Measures the label with the spacing paintEvent() uses: "Input 1 (USB)" becomes "Input 1"
        // when too wide, while a title without " (" stays whole.
        if (textWidth(Palette::buttonLabel(title), f) > avail && cut >= 0) title = title.left(cut);
    }
    return Palette::buttonLabel(title);
}

void ThemedPopUp::paintEvent(QPaintEvent*) {
    const Palette pal = Theme::current();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal W = width(), H = height();
    QRectF face(0, 0, W, H - 1);
    if (isOpen_)
        Chrome::cap(p, face, pal.markerUI);
    else
        Chrome::raised(p, face, false);

    const QFont* font = Fonts::ui(11);
    if (!font) return;
    const bool enabled = isEnabled();
    QColor textColour = isOpen_ ? pal.onMarker() : (enabled ? pal.text : pal.faint);
    qreal avail = labelWidth();
    QFont f = kerned(*font, Palette::buttonKern);
    QString label = shownLabel(avail);
    qreal textH = std::ceil(QFontMetricsF(f).height());
    // Centred on a whole coordinate: at height 24 the face has 23, so text 14 high starts at
    // floor(4.5) = 4.
    QRectF box(9, face.top() + std::floor((face.height() - textH) * 0.5), avail, textH);
    drawTruncated(p, label, box, f, textColour);

    QColor chevronColour = isOpen_ ? pal.onMarker() : (enabled ? pal.dim : pal.faint);
    Chrome::chevron(p, QPointF(W - 13, face.center().y()), chevronColour, 8, false);
}

}  // namespace qv
