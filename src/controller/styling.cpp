// The look of the main window's controls: the start button's two faces, the
// toggles, the toned labels and the sensitivity text.
#include <QScrollArea>

#include "analysis/limits.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "interface/chrome_button.h"
#include "interface/fonts.h"
#include "interface/line_label.h"
#include "interface/palette.h"
#include "interface/segmented_pop_up.h"
#include "interface/theme.h"
#include "interface/themed_pop_up.h"

namespace qv {

namespace {

// The face, the title in its text colour and the font of one look.
void buttonTitle(ChromeButton* b, std::optional<QColor> face, const QColor& text, const QFont* font) {
    // Every path ends in the same four settings and a repaint, so a button can move from lit to
    // unlit without leftovers. The unlit look passes nullopt as the face; a null font leaves the
    // button's own font in place.
    b->chromeFace(face);
    // The label is made from the text already on the button, so a second restyle feeds buttonLabel
    // its own output. It has to give the same result then, or labels would change with each call.
    b->setText(Palette::buttonLabel(b->text()));
    b->setTitleColour(text);
    if (font) b->setFont(*font);
    b->update();
}

// Turns a font that may be missing into one that is present, so each run in refreshSensInfo
// carries a font.
std::optional<QFont> fontOr(const QFont* f, const QFont& fallback) {
    return f ? std::optional<QFont>(*f) : std::optional<QFont>(fallback);
}

}  // namespace

// Reads the current palette afresh, so running it again after a theme change recolours the
// controls. Colours that depend on state are left to the style methods called at the end.
void Controller::restyleControls() {
    const Palette& pal = Theme::current();
    QPalette wp = win->palette();
    wp.setColor(QPalette::Window, pal.floor);
    win->setPalette(wp);
    QPalette sp = logScroll->palette();
    sp.setColor(QPalette::Window, pal.ground);
    logScroll->setPalette(sp);
    // The viewport is a widget of its own inside the scroll area, so it is given the same palette.
    logScroll->viewport()->setPalette(sp);

    sensLabel->setText(Palette::caption(sensLabel->text()));
    sensLabel->setColour(pal.dim);
    sensLabel->setKern(Palette::captionKern);
    if (const QFont* f = Fonts::caption(9)) sensLabel->setLabelFont(f);
    // The runs hold their colours by value, so the text has to be rebuilt to take on a new
    // palette.
    refreshSensInfo();
    statusLabel->setLabelFont(Fonts::ui(10));
    // The tone is kept as a pointer to a palette member, not as a colour, so the same tone
    // resolves to the new theme's shade here. The file label works alike.
    statusLabel->setColour(pal.*statusTone_);
    fileLabel->setLabelFont(Fonts::meta(9));
    fileLabel->setColour(pal.*fileTone_);
    inInfo->setLabelFont(Fonts::mono(9.5));
    inInfo->setColour(pal.dim);
    // Only the font is set: updateMeasInfo picks the colour on each tick, by whether a channel
    // clips.
    measInfo->setLabelFont(Fonts::mono(9.5));
    rowTitle->setLabelFont(Fonts::ui(13));
    rowTitle->setColour(pal.text);
    rowInfo->setLabelFont(Fonts::meta(11));
    rowInfo->setColour(pal.dim);
    rowStatus->setLabelFont(Fonts::meta(10));
    rowStatus->setColour(pal.faint);
    for (QComboBox* p : std::initializer_list<QComboBox*>{outPopup, chPopup, sigPopup, levelPopup, sensPopup, windowPopup,
                                                         scalePopup, fpsPopup, inPopup, inChPopup, ratePopup, bufPopup}) {
        if (!p) continue;
        if (const QFont* f = Fonts::ui(11)) p->setFont(*f);
        p->update();
    }
    // The text colour is read from the enabled state at this moment, so enabling or disabling one
    // of these buttons later needs a new styling call.
    for (ChromeButton* b : {calButton, clearButton, reportButton})
        if (b) buttonTitle(b, std::nullopt, b->isEnabled() ? pal.text : pal.faint, Fonts::ui(11));
    styleFreeze();
    styleStartButton();
    styleToggle(genCheck);
    styleToggle(constCheck);
}

// The face follows the running flag, so this must be called after the flag changes, not before.
void Controller::styleStartButton() {
    const Palette& pal = Theme::current();
    if (running) buttonTitle(startButton, pal.accent, pal.onAccent, Fonts::ui(12, true));
    else buttonTitle(startButton, std::nullopt, pal.accentText, Fonts::ui(12, true));
}

void Controller::styleToggle(ChromeButton* button) {
    if (!button) return;
    const Palette& pal = Theme::current();
    // A toggle that is checked but disabled is drawn unlit and faint, unlike the freeze button
    // below.
    const bool on = button->isChecked() && button->isEnabled();
    if (on) buttonTitle(button, pal.accent, pal.onAccent, Fonts::ui(11));
    else buttonTitle(button, std::nullopt, button->isEnabled() ? pal.text : pal.faint, Fonts::ui(11));
}

void Controller::styleFreeze() {
    const Palette& pal = Theme::current();
    // Lit whenever it is on, enabled or not.
    if (freezeButton->isChecked()) buttonTitle(freezeButton, pal.accent, pal.onAccent, Fonts::ui(11));
    else buttonTitle(freezeButton, std::nullopt, freezeButton->isEnabled() ? pal.text : pal.faint, Fonts::ui(11));
}

void Controller::refreshSensInfo() {
    const Palette& pal = Theme::current();
    // The index goes into Limits::uses unchecked, so sensitivity() must stay within that table.
    const std::int64_t index = sensitivity();
    QFont fallbackUi;
    fallbackUi.setPointSizeF(10);
    QFont fallbackMono = QFont(QStringLiteral("monospace"));
    fallbackMono.setStyleHint(QFont::Monospace);
    fallbackMono.setPointSizeF(9.5);
    const auto headFont = fontOr(Fonts::ui(10), fallbackUi);
    const auto rowFont = fontOr(Fonts::mono(9.5), fallbackMono);
    std::vector<LineLabel::Run> runs;
    const auto use = Limits::uses[static_cast<std::size_t>(index)];
    // The length is passed along with the pointer, so the text needs no terminating zero.
    runs.push_back({QString::fromUtf8(use.data(), static_cast<int>(use.size())) + QLatin1Char('\n'), headFont, pal.dim});
    const auto rows = Limits::forSensitivity(index).rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        runs.push_back({QString::fromStdString(rows[i].first) + QLatin1Char('\t'), rowFont, pal.dim});
        // Name and value are split by a tab and rows by a line break. The last row gets no break,
        // so three rows give two breaks and no empty line at the end.
        runs.push_back({QString::fromStdString(rows[i].second) + (i + 1 < rows.size() ? QStringLiteral("\n") : QString()),
                        rowFont, pal.text});
    }
    sensInfo->setRuns(std::move(runs), {sensInfoLine, 46, 3});
}

}  // namespace qv
