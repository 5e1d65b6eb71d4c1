// Modal alerts in the window's look: a message, an explanation, buttons and an answer.
#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QWidget>
#include <functional>
#include <vector>

#include "interface/chrome_button.h"

namespace qv {

class AlertPanel;

// A small modal panel in the window's look: a message, an optional explanation, an optional
// accessory and buttons (the first is the default). The answer is the pressed button's tag:
// 1000 for the first, 1001 for the second, and so on; Escape or closing the panel answers with the
// last button's tag.
class QuorvadelAlert final : public QObject {
    Q_OBJECT
public:
    enum class Style { informational, warning, critical };
    static constexpr int width = 420;

    QuorvadelAlert();
    ~QuorvadelAlert() override;

    Style alertStyle = Style::informational;
    QString messageText;
    QString informativeText;
    QPointer<QWidget> accessoryView;
    std::vector<ChromeButton*> buttons;

    QDialog* window() const;

    ChromeButton* addButton(const QString& title);
    // Centred on the screen; returns when the user has answered.
    int runModal();
    // Over the parent window: centred across it and a tenth of its height above its middle. Waits
    // like runModal(), then calls the handler (when there is one) with the answer.
    void beginSheetModal(QWidget* parent, std::function<void(int)> completionHandler);

    // Ends the modal run with the tag as the answer.
    void pressed(int tag);

private:
    friend class AlertPanel;
    bool windowShouldClose();
    void layout();
    int showModal();

    AlertPanel* window_;
    QPointer<QWidget> content_;
    QPointer<QWidget> initialFocus_;
    QMetaObject::Connection fieldReturn_;
};

}  // namespace qv
