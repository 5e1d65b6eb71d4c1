/*
 * Shows a modal panel with a message, an optional accessory and buttons, and gives back the tag of
 * the button that answered. Both ways of running it build the layout first, because the position
 * depends on the resulting height, and then block in the same modal loop. Button clicks, Return in
 * an accessory text field, Escape and close requests all end in one function that finishes the
 * dialog. Widgets added by the caller outlive a layout, while the content around them is rebuilt
 * each time.
 */
#include "interface/quorvadel_alert.h"

#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QWindow>
#include <cmath>

#include "interface/fonts.h"
#include "interface/painting.h"
#include "interface/theme.h"

namespace qv {

// The alert's panel: a frameless dialog whose close request and Escape go to the alert.
class AlertPanel final : public QDialog {
public:
    explicit AlertPanel(QuorvadelAlert* alert) : QDialog(nullptr, Qt::Dialog | Qt::FramelessWindowHint), alert_(alert) {}

    // Does not call the base class, so Escape ends the dialog with a button's tag instead of
    // QDialog's own rejected result.
    void reject() override {
        if (alert_) alert_->windowShouldClose();
    }

private:
    QuorvadelAlert* alert_;
};

namespace {

// The panel's content: the ground colour; dragging it moves the panel.
class AlertContent final : public QWidget {
public:
    explicit AlertContent(QWidget* parent) : QWidget(parent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        p.fillRect(rect(), Theme::current().ground);
    }
    void mousePressEvent(QMouseEvent* event) override {
        // The native window handle is null until the panel has a native window, hence the check.
        // The window system carries out the move.
        if (event->button() == Qt::LeftButton && window()->windowHandle()) window()->windowHandle()->startSystemMove();
        QWidget::mousePressEvent(event);
    }
};

QLabel* wrappingLabel(QWidget* parent, const QString& text, const QFont* font, const QColor& colour) {
    auto* l = new QLabel(text, parent);
    // Markup characters in a message are shown literally instead of being read as rich text.
    l->setTextFormat(Qt::PlainText);
    l->setWordWrap(true);
    l->setTextInteractionFlags(Qt::NoTextInteraction);
    if (font) l->setFont(*font);
    QPalette pal = l->palette();
    pal.setColor(QPalette::WindowText, colour);
    l->setPalette(pal);
    return l;
}

}  // namespace

QuorvadelAlert::QuorvadelAlert() : window_(new AlertPanel(this)) {
    const Palette& pal = Theme::current();
    window_->setWindowModality(Qt::ApplicationModal);
    // The alert owns the panel and deletes it in its destructor; a panel deleted on close would
    // leave a dangling pointer and could not be shown again.
    window_->setAttribute(Qt::WA_DeleteOnClose, false);
    window_->resize(width, 140);
    // Dark colours for what the panel holds (an accessory text field, for one).
    QPalette dark = window_->palette();
    dark.setColor(QPalette::Window, pal.ground);
    dark.setColor(QPalette::WindowText, pal.text);
    dark.setColor(QPalette::Base, pal.slot);
    dark.setColor(QPalette::Text, pal.text);
    dark.setColor(QPalette::Button, pal.faceTop);
    dark.setColor(QPalette::ButtonText, pal.text);
    dark.setColor(QPalette::Highlight, pal.markerUI);
    dark.setColor(QPalette::HighlightedText, pal.onMarker());
    dark.setColor(QPalette::PlaceholderText, pal.faint);
    window_->setPalette(dark);
}

QuorvadelAlert::~QuorvadelAlert() { delete window_; }

QDialog* QuorvadelAlert::window() const { return window_; }

ChromeButton* QuorvadelAlert::addButton(const QString& title) {
    auto* b = new ChromeButton(title, window_);
    b->hide();
    // Keeps QDialog from choosing a default button itself; the layout hands out Return and Escape
    // as shortcuts.
    b->setAutoDefault(false);
    b->setDefault(false);
    // Tags follow the order of adding: 1000, 1001, 1002. They are the values the run functions
    // return.
    b->setTag(1000 + int(buttons.size()));
    connect(b, &QAbstractButton::clicked, this, [this, b] { pressed(b->tag()); });
    buttons.push_back(b);
    return b;
}

void QuorvadelAlert::pressed(int tag) {
    // Only the first answer of a run counts.
    if (!window_->isVisible()) return;
    // Hides the panel and ends exec() with the tag as its result. Being hidden, it ignores later
    // answers.
    window_->done(tag);
}

// Closing counts as the last button: 1001 with two buttons, 0 with none. The result is false
// because the dialog is finished here and not by the close request.
bool QuorvadelAlert::windowShouldClose() {
    pressed(buttons.empty() ? 0 : buttons.back()->tag());
    return false;
}

void QuorvadelAlert::layout() {
    const Palette pal = Theme::current();
    // The accessory and the buttons move to the new content; the old one goes.
    if (accessoryView) accessoryView->setParent(window_);
    for (ChromeButton* b : buttons) b->setParent(window_);
    // Deletes the old labels with it, as a Qt parent deletes its children. Anything to be kept
    // must have been moved out before this line.
    delete content_;
    // Without this, a second layout would leave the same field connected twice.
    disconnect(fieldReturn_);
    initialFocus_ = nullptr;

    auto* content = new AlertContent(window_);
    content_ = content;
    content->setGeometry(0, 0, width, 10);

    QLabel* message = wrappingLabel(content, messageText, Fonts::ui(15, true), pal.text);
    int h = message->heightForWidth(376);
    message->setGeometry(22, 26, 376, h);
    int y = 26 + h;

    if (!informativeText.isEmpty()) {
        y += 10;
        QLabel* info = wrappingLabel(content, informativeText, Fonts::ui(12), pal.dim);
        int ih = info->heightForWidth(376);
        info->setGeometry(22, y, 376, ih);
        y += ih;
    }

    if (accessoryView) {
        y += 14;
        QWidget* acc = accessoryView;
        acc->setParent(content);
        acc->move(22, y);
        if (auto* field = qobject_cast<QLineEdit*>(acc); field && !buttons.empty()) {
            int tag = buttons.front()->tag();
            fieldReturn_ = connect(field, &QLineEdit::returnPressed, this, [this, tag] { pressed(tag); });
        }
        acc->show();
        y += acc->height();
    }

    // The button stays in the list, so later runs find it there and add no second one.
    if (buttons.empty()) addButton(QStringLiteral("OK"));

    y += 24;
    // Buttons run from right to left, the first at the right edge. Two of width 92 start at 312
    // and 212, with a gap of 8.
    int right = 404;
    for (size_t i = 0; i < buttons.size(); ++i) {
        ChromeButton* b = buttons[i];
        std::optional<QColor> lit;
        if (i == 0) lit = alertStyle == Style::critical ? pal.badUi : pal.markerUI;
        b->chromeFace(lit);
        b->setTitleColour(lit ? pal.onMarker() : pal.text);
        QFont font;
        if (const QFont* f = Fonts::ui(12, i == 0)) {
            font = *f;
        } else {
            font = QGuiApplication::font();
            // Converts 12 pixels at 96 per inch into 9 points.
            font.setPointSizeF(12 * 72.0 / 96.0);
        }
        b->setFont(font);
        // A title 80 wide gives 112; a short one is raised to 92.
        int w = std::max(int(std::ceil(textWidth(b->text(), font))) + 32, 92);
        int x = right - w;
        b->setParent(content);
        b->setFaceGeometry(QRect(x, y, w, 30));
        right = x - 8;
        // A single button gets Return here, and Escape still reaches it through the panel's
        // reject().
        if (i == 0)
            b->setShortcut(QKeySequence(Qt::Key_Return));
        else if (i + 1 == buttons.size())
            b->setShortcut(QKeySequence(Qt::Key_Escape));
        else
            b->setShortcut(QKeySequence());
        b->show();
    }

    // The button height of 30 and a margin of 20 below it.
    int height = y + 50;
    content->setGeometry(0, 0, width, height);
    content->show();
    window_->setFixedSize(width, height);

    if (accessoryView) initialFocus_ = accessoryView;
}

// The panel must be visible before exec(), since answers are ignored while it is hidden. The call
// returns once an answer has finished the dialog.
int QuorvadelAlert::showModal() {
    window_->show();
    window_->raise();
    window_->activateWindow();
    if (initialFocus_) initialFocus_->setFocus(Qt::OtherFocusReason);
    int response = window_->exec();
    window_->hide();
    return response;
}

int QuorvadelAlert::runModal() {
    layout();
    QScreen* screen = QGuiApplication::primaryScreen();
    if (screen) {
        QRect avail = screen->availableGeometry();
        window_->move(avail.center().x() - window_->width() / 2, avail.center().y() - window_->height() / 2);
    }
    return showModal();
}

// Blocks like runModal, so the handler has run by the time this returns. Without a parent the
// panel is not positioned here.
void QuorvadelAlert::beginSheetModal(QWidget* parent, std::function<void(int)> completionHandler) {
    layout();
    if (parent) {
        QRect frame = parent->window()->frameGeometry();
        double midX = frame.x() + frame.width() / 2.0;
        double midY = frame.y() + frame.height() / 2.0;
        // A tenth of the parent's height above its centre; Qt's y grows downwards.
        double x = midX - width / 2.0;
        // For a parent at the top of the screen, 1000 high, a panel 200 high goes to 500 - 100 -
        // 100 = 300.
        double top = midY - window_->height() / 2.0 - 0.1 * frame.height();
        window_->move(int(std::lround(x)), int(std::lround(top)));
    }
    int response = showModal();
    if (completionHandler) completionHandler(response);
}

}  // namespace qv
