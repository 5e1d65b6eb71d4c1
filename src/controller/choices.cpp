// The lists that depend on the machine, the stored choices, and what each
// control reads back from its items.
#include <charconv>
#include <cmath>
#include <limits>

#include "audio/devices.h"
#include "controller/controller.h"
#include "controller/device_lists.h"
#include "controller/stored_number.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/lanes_view.h"
#include "interface/line_label.h"
#include "interface/k.h"
#include "interface/meter_bridge_view.h"
#include "interface/segmented_pop_up.h"
#include "interface/themed_pop_up.h"
#include "quorvadel.h"

namespace qv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Selects the first item with that title; false (and nothing changed) when there is none.
bool selectTitle(QComboBox* p, const QString& title) {
    const int i = p->findText(title, Qt::MatchExactly);
    if (i < 0) return false;
    p->setCurrentIndex(i);
    return true;
}

// An empty name means nothing was stored. Of devices with the same name the first is taken.
std::optional<std::size_t> findName(const std::vector<Device>& list, const std::string& name) {
    if (name.empty()) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return i;
    return std::nullopt;
}

std::optional<std::size_t> findId(const std::vector<Device>& list, std::optional<std::uint32_t> id) {
    if (!id) return std::nullopt;
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].id == *id) return i;
    return std::nullopt;
}

// Item i stands for list[i], which selectedInput() and selectedOutput() rely on. Clearing loses
// the selection, so the caller notes the chosen id first.
void fill(ThemedPopUp* p, const std::vector<Device>& list) {
    p->clear();
    for (const Device& d : list) p->addItem(q(d.summary()));
}

// The selection rule of both device lists after a refill.
void pick(ThemedPopUp* p, const std::vector<Device>& list, const std::string& storedName,
          std::optional<std::uint32_t> remembered, bool input, bool running) {
    // While idle the stored name wins; if that device is not in the list, the one selected before
    // the refill is kept. During a run the selected device wins, so a refill does not move the
    // controls away from it, and the stored name is used only if that device has gone. With
    // neither in the list, the system default is taken.
    const auto stored = findName(list, storedName);
    const auto kept = findId(list, remembered);
    std::optional<std::size_t> chosen;
    if (!running && stored) chosen = stored;
    else if (kept) chosen = kept;
    else if (!stored) chosen = findId(list, Devices::systemDefault(input));
    else chosen = stored;
    if (chosen) p->setCurrentIndex(static_cast<int>(*chosen));
}

std::optional<std::uint32_t> idOf(const std::optional<Device>& d) {
    return d ? std::optional<std::uint32_t>(d->id) : std::nullopt;
}

}  // namespace

// Returns a copy, so the result outlives a refill of the list. No pop-up yet, no selection or an
// index past the list gives nothing.
std::optional<Device> Controller::selectedInput() const {
    const int i = inPopup ? inPopup->currentIndex() : -1;
    if (i < 0 || static_cast<std::size_t>(i) >= inputs.size()) return std::nullopt;
    return inputs[static_cast<std::size_t>(i)];
}

std::optional<Device> Controller::selectedOutput() const {
    const int i = outPopup ? outPopup->currentIndex() : -1;
    if (i < 0 || static_cast<std::size_t>(i) >= outputs.size()) return std::nullopt;
    return outputs[static_cast<std::size_t>(i)];
}

// "8 channels" gives 8; with no readable number 2 is assumed.
std::int64_t Controller::inChannels() const {
    return firstWordInteger(inChPopup->currentText()).value_or(2);
}

std::int64_t Controller::outChannels() const {
    return firstWordInteger(chPopup->currentText()).value_or(8);
}

TestSignal Controller::signal() const {
    // Works because the menu is filled in raw order, so the index is the raw value; no selection
    // (-1) falls back to the tone per channel.
    return testSignalFromRaw(sigPopup->currentIndex()).value_or(TestSignal::tonePerChannel);
}

double Controller::levelDB() const {
    if (levelPopup->currentIndex() < 0) return -20;
    QString t = levelPopup->currentText();
    t.remove(QStringLiteral(" dBFS"));
    return wholeNumber(t).value_or(-20);
}

// A stored value outside the three steps is pulled in: 7 becomes 2, -1 becomes 0.
std::int64_t Controller::sensitivity() const {
    return std::clamp<std::int64_t>(settings.sensitivity(), 0, 2);
}

double Controller::fps() const {
    const double f = settings.fps();
    // Only exact values pass: a stored 29.97 gives 25.
    return f == 24 || f == 25 || f == 30 ? f : 25;
}

double Controller::windowSeconds() const {
    const double w = settings.window();
    for (double s : {1.0, 2.0, 5.0, 10.0, 20.0, 30.0})
        if (w == s) return w;
    return 10;
}

void Controller::refreshDevices() {
    // Noted before fill() empties the pop-ups; the ids let pick() find the same devices again even
    // if their positions changed.
    const auto keptIn = idOf(selectedInput());
    const auto keptOut = idOf(selectedOutput());
    inputs = Devices::inputs();
    outputs = Devices::outputs();
    fill(inPopup, inputs);
    fill(outPopup, outputs);
    qv::pick(inPopup, inputs, settings.inName(), keptIn, true, running);
    qv::pick(outPopup, outputs, settings.outName(), keptOut, false, running);
    refreshInChannels();
    refreshRateAndBuffer();
    updateInfo();
}

void Controller::restoreChoices() {
    if (const auto i = findName(inputs, settings.inName())) {
        inPopup->setCurrentIndex(static_cast<int>(*i));
        refreshInChannels();
        refreshRateAndBuffer();
    }
    if (const auto o = findName(outputs, settings.outName())) outPopup->setCurrentIndex(static_cast<int>(*o));
    if (!selectTitle(chPopup, QString::number(settings.outChannels()) + QStringLiteral(" channels")))
        chPopup->setCurrentIndex(4);
    // The menu must already be filled, as with no items the upper bound would be below the lower
    // one.
    sigPopup->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(settings.signal(), 0, sigPopup->count() - 1)));
    if (!selectTitle(levelPopup, QString::number(storedInteger(settings.levelDB(), -20)) + QStringLiteral(" dBFS")))
        selectTitle(levelPopup, QStringLiteral("-20 dBFS"));
    genCheck->setChecked(settings.generator());
    constCheck->setChecked(settings.constant());
    // One clamped sensitivity drives the pop-up, the thresholds and every text.
    sensPopup->setCurrentIndex(static_cast<int>(sensitivity()));
    if (!selectTitle(windowPopup, QStringLiteral("Last ") + QString::number(storedInteger(windowSeconds(), 10)) +
                                      QStringLiteral(" s")))
        selectTitle(windowPopup, QStringLiteral("Last 10 s"));
    if (!selectTitle(fpsPopup, QStringLiteral("Timecode ") + QString::number(storedInteger(fps(), 25)) +
                                   QStringLiteral(" fps")))
        fpsPopup->setCurrentIndex(1);
    scalePopup->setCurrentIndex(static_cast<int>(std::clamp<std::int64_t>(settings.scale(), 0, 5)));
    // sensitivityChanged() is not called here, so the limits are handed on directly.
    deltaMeters->tolerance = Limits::forSensitivity(sensitivity()).levelTolerance;
    analysis->changeLimits(Limits::forSensitivity(sensitivity()));
    // 0 means no stored count; the choice made by refreshInChannels() then stays.
    if (settings.inChannels() > 0)
        selectTitle(inChPopup, QString::number(settings.inChannels()) + QStringLiteral(" channels"));
    applyGenerator();
    // Needed again here, since the output and the generator switch were set after the first call
    // and both decide which rates are listed.
    refreshRateAndBuffer();
    applyView();
}

void Controller::refreshInChannels() {
    const auto in = selectedInput();
    // Taken before clear(), so that the same count can be chosen again for the new device.
    const QString before = inChPopup->currentIndex() >= 0 ? inChPopup->currentText() : QString();
    inChPopup->clear();
    for (std::int64_t c : inputChannelCounts(in ? in->ins : 2))
        inChPopup->addItem(QString::number(c) + QStringLiteral(" channels"));
    // A count the new device does not offer gives way to the last item.
    if (before.isEmpty() || !selectTitle(inChPopup, before)) inChPopup->setCurrentIndex(inChPopup->count() - 1);
}

void Controller::refreshRateAndBuffer() {
    ratePopup->clear();
    bufPopup->clear();
    const auto in = selectedInput();
    if (!in) {
        // No data is attached, which is how rateChanged() tells the dash from a rate.
        ratePopup->addItem(QStringLiteral("\u2014"));
        bufPopup->addItem(QStringLiteral("\u2014"));
        return;
    }
    const auto out = selectedOutput();
    // The output matters only when the generator plays on a different device; on one device a
    // single list covers both.
    const bool share = genCheck->isChecked() && out && out->id != in->id;
    const RateItems rates = rateItems(Devices::sampleRates(in->id), share ? Devices::sampleRates(out->id)
                                                                          : std::vector<double>{},
                                      share, Devices::sampleRate(in->id));
    if (rates.rates.empty()) {
        ratePopup->addItem(QStringLiteral("\u2014"));
    } else {
        // The exact rate travels as item data; the label is only for display.
        for (double r : rates.rates) ratePopup->addItem(q(Devices::rateLabel(r)), QVariant(r));
    }
    ratePopup->setCurrentIndex(rates.selected);
    const auto [lo, hi] = Devices::bufferRange(in->id);
    const BufferItems sizes = bufferItems(lo, hi, Devices::buffer(in->id));
    for (std::int64_t size : sizes.sizes) bufPopup->addItem(QString::number(size) + QStringLiteral(" frames"));
    bufPopup->setCurrentIndex(sizes.selected);
}

void Controller::updateInfo() {
    const auto in = selectedInput();
    if (!in) {
        inInfo->setText(QStringLiteral("no input device found"));
    } else {
        QString t = q(in->name) + QStringLiteral(" \u00b7 ") + QString::number(in->ins) + QStringLiteral(" ch \u00b7 ") +
                    QString::number(storedInteger(Devices::sampleRate(in->id), 0)) + QStringLiteral(" Hz \u00b7 buffer ") +
                    QString::number(Devices::buffer(in->id));
        // The sign tells the sample type: 24 reads "24 bit", -32 reads "32 bit float", and 0
        // leaves the depth out.
        const std::int64_t b = Devices::bitDepth(in->id, true);
        if (b > 0) t += QStringLiteral(" \u00b7 ") + QString::number(b) + QStringLiteral(" bit");
        else if (b < 0) t += QStringLiteral(" \u00b7 ") + QString::number(-b) + QStringLiteral(" bit float");
        inInfo->setText(t);
        inInfo->setColour(K::dim());
    }
    updateHeaderRow();
}

void Controller::applyGenerator() {
    const bool on = genCheck->isChecked();
    // The controls that serve the generator are enabled and disabled with it. The demo's override
    // has to follow this loop, which would otherwise enable the output list again.
    for (QWidget* w : std::initializer_list<QWidget*>{outPopup, chPopup, sigPopup, levelPopup}) {
        w->setEnabled(on);
        w->update();
    }
    // A demo's own item heads the list: a choice there would name the wrong device.
    if (demoRunning()) outPopup->setEnabled(false);
    constCheck->setEnabled(!on);
    styleToggle(genCheck);
    styleToggle(constCheck);
}

// Takes the largest gain that keeps the level at or below 0.8. At -12 dB c is about 0.251: 16, 8
// and 4 all give more than 1, 2 gives 0.50, so 2 is returned. At 0 dB even 2 is too much and 1 is
// left.
double Controller::autoGain(double levelDB) {
    const double c = lin(levelDB);
    for (double g : {16.0, 8.0, 4.0, 2.0})
        if (g * c <= 0.8) return g;
    return 1;
}

void Controller::applyView() {
    lanes->windowSec = windowSeconds();
    const int i = scalePopup->currentIndex();
    static constexpr double gains[] = {1, 2, 4, 8, 16};
    // Scale items 0 to 4 are fixed gains; item 5 and no selection (-1) use the automatic one,
    // which follows the level.
    lanes->gain = i >= 0 && i <= 4 ? gains[i] : autoGain(levelDB());
    lanes->update();
}

}  // namespace qv
