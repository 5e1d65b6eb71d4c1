/*
 * Builds controls without a parent, so the caller has to place them in a layout or parent to give
 * them an owner. A font that isn't available leaves Qt's default in place.
 */
#include "interface/controls.h"

#include <QPalette>

#include "interface/fonts.h"
#include "interface/theme.h"
#include "interface/weak_callback.h"

namespace qv::Controls {

namespace {

QLabel* makeLabel(const QString& text, const QFont* font, const QColor& colour) {
    auto* l = new QLabel(text);
    // Without this, Qt would guess the format and render text that looks like markup.
    l->setTextFormat(Qt::PlainText);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    if (font) l->setFont(*font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    pal.setColor(QPalette::Text, colour);
    l->setPalette(pal);
    return l;
}

}  // namespace

QLabel* label(const QString& text, qreal size, const QColor& colour) {
    return makeLabel(text, Fonts::ui(size), colour);
}

QLabel* value(const QString& text, qreal size) {
    return makeLabel(text, Fonts::mono(size), Theme::current().text);
}

QComboBox* popup(QObject* target, std::function<void(int)> action) {
    auto* box = new QComboBox;
    if (const QFont* f = Fonts::ui(11)) box->setFont(*f);
    // activated comes from the user's choice only, so setting the index in code doesn't run the
    // action.
    QObject::connect(box, &QComboBox::activated, box, weakly<int>(target, std::move(action)));
    return box;
}

ChromeButton* button(const QString& title, QObject* target, std::function<void(ChromeButton*)> action, bool toggle) {
    auto* b = new ChromeButton(title);
    if (const QFont* f = Fonts::ui(11)) b->setFont(*f);
    b->setCheckable(toggle);
    auto call = weakly<ChromeButton*>(target, std::move(action));
    // With b as the context the connection ends with the button, so the captured pointer can't
    // outlive it.
    QObject::connect(b, &QAbstractButton::clicked, b, [b, call] { call(b); });
    return b;
}

}  // namespace qv::Controls
