// What each control does: what it stores, what it changes at once, and
// whether a running test starts again.
#include "audio/devices.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "controller/stored_number.h"
#include "findings/text.h"
#include "interface/chrome_button.h"
#include "interface/lanes_view.h"
#include "interface/log_list.h"
#include "interface/meter_bridge_view.h"
#include "interface/quorvadel_alert.h"
#include "interface/segmented_pop_up.h"
#include "interface/snapshot_view.h"
#include "interface/themed_pop_up.h"

namespace qv {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// Buffer sizes a choice may ask for.
constexpr std::int64_t smallestBuffer = 16;
constexpr std::int64_t largestBuffer = 4096;

}  // namespace

// The name is stored, not the id. No selection stores an empty name, which findName() treats as no
// stored choice. The rate list is rebuilt because it can depend on the output too.
void Controller::outChanged() {
    const auto out = selectedOutput();
    settings.setOutName(out ? out->name : std::string());
    refreshRateAndBuffer();
    updateInfo();
    if (running) restart();
}

void Controller::inChanged() {
    const auto in = selectedInput();
    settings.setInName(in ? in->name : std::string());
    // inChannels() reads this list's text, so it is refilled for the new device before a restart.
    refreshInChannels();
    refreshRateAndBuffer();
    updateInfo();
    if (running) restart();
}

void Controller::channelsChanged() {
    settings.setOutChannels(outChannels());
    if (running) restart();
}

void Controller::inChannelsChanged() {
    settings.setInChannels(inChannels());
    if (running) restart();
}

void Controller::signalChanged() {
    settings.setSignal(sigPopup->currentIndex());
    // A reference set on the previous signal would show the change of signal as drift.
    analysis->clearReference();
    if (running) restart();
}

void Controller::genChanged() {
    settings.setGenerator(genCheck->isChecked());
    applyGenerator();
    // The output's rates count towards the list only while the generator is on.
    refreshRateAndBuffer();
    if (running) restart();
}

void Controller::levelChanged() {
    const double level = levelDB();
    settings.setLevelDB(level);
    // The level changes without a restart, so the generator and the analysis are both told here.
    output.gen.level.store(lin(level));
    // For the LSB signal the analysis is given -90.31 dB whatever the pop-up says.
    analysis->levelChanged(signal() == TestSignal::lsb ? lin(-90.31) : lin(level));
    analysis->clearReference();
    // The automatic lane scale is worked out from the level.
    applyView();
}

void Controller::sensitivityChanged() {
    settings.setSensitivity(sensPopup->currentIndex());
    // sensitivity() reads the stored index back clamped to 0...2, so the limits never come from an
    // index outside that range.
    const Limits limits = Limits::forSensitivity(sensitivity());
    // Taken whole by the analysis at its next block.
    analysis->changeLimits(limits);
    // The meters keep their own copy of the tolerance and would otherwise stay on the old one.
    deltaMeters->tolerance = limits.levelTolerance;
    deltaMeters->update();
    refreshSensInfo();
}

void Controller::constChanged() {
    settings.setConstant(constCheck->isChecked());
    analysis->constantSignal.store(settings.constant());
    styleToggle(constCheck);
}

void Controller::windowChanged() {
    // Titles read like "Last 10 s", so the number is word 1 counted from zero; 10 is used if none
    // can be read.
    settings.setWindow(wordNumber(windowPopup->currentText(), 1).value_or(10));
    applyView();
}

void Controller::scaleChanged() {
    settings.setScale(scalePopup->currentIndex());
    applyView();
}

void Controller::fpsChanged() {
    settings.setFps(wordNumber(fpsPopup->currentText(), 1).value_or(25));
    // Marks the change in the file, so a reader knows which rate the time codes after this line
    // use.
    if (running && logFile.isOpen())
        logFile.write("# timecode from here on at " + std::to_string(storedInteger(fps(), 25)) + " fps\n");
    logList->update();
}

void Controller::freeze() {
    lanes->frozen = freezeButton->isChecked();
    styleFreeze();
}

void Controller::rateChanged() {
    const auto in = selectedInput();
    const QVariant data = ratePopup->currentData();
    // The dash shown when there are no rates carries no data, so choosing it ends here.
    if (!in || ratePopup->currentIndex() < 0 || !data.isValid()) return;
    const double rate = data.toDouble();
    const bool wasRunning = running;
    if (running) stop();
    bool ok = Devices::setSampleRate(in->id, rate);
    const auto out = selectedOutput();
    if (out && out->id != in->id) {
        const auto theirs = Devices::sampleRates(out->id);
        // Only a rate the output lists exactly is sent to it; otherwise the output is left alone
        // and the result rests on the input. The call stands before && so that it runs even when
        // the input has refused.
        if (std::find(theirs.begin(), theirs.end(), rate) != theirs.end()) ok = Devices::setSampleRate(out->id, rate) && ok;
    }
    if (ok) setStatus(QStringLiteral("sample rate set to ") + q(Devices::rateLabel(rate)), &Palette::dim);
    else setStatus(QStringLiteral("device refused ") + q(Devices::rateLabel(rate)), &Palette::badUi);
    refreshDevices();
    if (wasRunning) {
        // Raised only after a refusal, and before start() so that the flag is in place when it
        // runs.
        keepStatus = !ok;
        start(false);
    }
}

void Controller::bufferChanged() {
    const auto in = selectedInput();
    if (!in || bufPopup->currentIndex() < 0) return;
    QString title = bufPopup->currentText();
    title.remove(QStringLiteral(" frames"));
    const auto size = wholeInteger(title);
    // "512 frames" leaves "512"; the dash leaves no number and ends here, before a running test is
    // stopped.
    if (!size) return;
    // Only a size the list offers: within the kit's range and the device's own.
    const auto [lo, hi] = Devices::bufferRange(in->id);
    if (*size < smallestBuffer || *size > largestBuffer || *size < lo || *size > hi) return;
    const bool wasRunning = running;
    if (running) stop();
    bool ok = Devices::setBuffer(in->id, *size);
    const auto out = selectedOutput();
    if (out && out->id != in->id) ok = Devices::setBuffer(out->id, *size) && ok;
    const QString frames = QString::number(*size) + QStringLiteral(" frames");
    if (ok) setStatus(QStringLiteral("buffer set to ") + frames, &Palette::dim);
    else setStatus(QStringLiteral("device refused ") + frames, &Palette::badUi);
    // Reads the size back from the device, so a refused choice does not stay shown.
    refreshRateAndBuffer();
    updateInfo();
    if (wasRunning) {
        keepStatus = !ok;
        start(false);
    }
}

void Controller::calibrate() {
    if (!running) {
        alertText(QStringLiteral("Calibration only works while a test is running."));
        return;
    }
    const std::int64_t n = analysis->calibrate();
    if (n < 1)
        setStatus(QStringLiteral("nothing to calibrate on yet \u2014 wait for the signal to settle"), &Palette::warnUi);
    else
        setStatus(QStringLiteral("reference set on ") + QString::number(n) +
                      QStringLiteral(" channels \u2014 \u0394 now shows drift from here"),
                  &Palette::okUi);
}

void Controller::clearLog() {
    if (running) {
        // Comes before log.clear() below, so that nothing held from before the clear lands in the
        // emptied list.
        flushAllHeld();
    } else {
        held.clear();
        heldDrops.clear();
        heldSkips.clear();
        heldDead.clear();
        echoes.clear();
    }
    if (running) clearedAtPos = nowPos();
    if (running && !demo) {
        // Formed once, so logClearedAt and the file carry the same time.
        const std::string tc = timecodeDate(std::chrono::system_clock::now(), fps());
        logClearedAt = tc;
        logFile.write("# log cleared by the user at " + tc + "\n");
    }
    log.clear(running);
    snapshotBudget = 0;
    pendingSnapshots.clear();
    dropMoments.clear();
    dropSnapshots.clear();
    followLatest = true;
    // The entries are gone, so the serials and the index that pointed at them go to -1, for none.
    shownSerial = -1;
    selectedEntry = -1;
    selectedSerial = -1;
    // A lasting fault of the last run must not hold back this run's rows.
    sticky.clear();
    candidates.clear();
    decay.clear();
    snapshotView->setSnapshot(std::nullopt);
    snapshotView->title.clear();
    snapshotView->subtitle.clear();
    snapshotView->update();
    layoutAll();
    refreshLog();
}

void Controller::alertText(const QString& text) {
    QuorvadelAlert alert;
    alert.messageText = text;
    alert.beginSheetModal(win.get(), nullptr);
}

}  // namespace qv
