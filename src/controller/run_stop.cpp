// Ending a run: the units, the last findings, the report beside the CSV log,
// the closing rows of the log file and the controls.
#include "controller/controller.h"

#include <QSaveFile>

#include "audio/devices.h"
#include "interface/chrome_button.h"
#include "interface/themed_pop_up.h"

namespace qv {

namespace {

// The CSV log's path with its extension replaced by "txt".
std::string reportPath(const std::string& csv) {
    const auto slash = csv.rfind('/');
    const auto dot = csv.rfind('.');
    if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return csv + ".txt";
    return csv.substr(0, dot) + ".txt";
}

std::string baseName(const std::string& path) {
    const auto slash = path.rfind('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// Written whole or not at all.
bool writeAtomically(const std::string& path, const std::string& text) {
    QSaveFile file(QString::fromStdString(path));
    if (!file.open(QIODevice::WriteOnly)) return false;
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        file.cancelWriting();
        return false;
    }
    return file.commit();
}

}  // namespace

void Controller::stopUnits() {
    const DeviceWatcher::Overloads o = watcher.takeOverloads();
    if (o.count > 0) {
        std::string text = "audio thread overloaded on " + Devices::name(o.device);
        if (o.count != 1) text += " \u2014 " + std::to_string(o.count) + " times";
        systemFinding(Fault::overload, text, 0);
    }
    watcher.stop();
    input.stop();
    output.stop();
    input.onAudio = nullptr;
    if (worker.stop(pipe)) {
        analysis->queue.flushFinal();
        foldTimings();
        analysis->stop();
    } else {
        foldTimings();
        systemFinding(Fault::overload,
                      "the analysis did not stop \u2014 quit Quorvadel and open it again before the next test", 2);
    }
    drainFindings();
    flushAllHeld();
}

void Controller::stop() {
    // 1-3: the run time before anything stops, then the sources.
    if (running) lastElapsed = elapsed();
    const bool wasDemo = demo != nullptr;
    if (demo) demo->stop();
    demo.reset();
    stopUnits();

    // 4-5: the reason, and the report beside this run's own log file.
    const std::string reason = stopReason.value_or("stopped by the user");
    if (running) lastEnded = reason;
    std::optional<std::string> reportName;
    if (running && settings.writeLog() && runLogPath && !runWasDemo) {
        const std::string path = reportPath(*runLogPath);
        if (writeAtomically(path, reportText(lastElapsed, reportHeader(reason)))) reportName = baseName(path);
    }

    // 6: the closing "# " rows of the CSV log.
    if (running) {
        if (analysis->latencyCheck && logFile.isOpen())
            logFile.write(LogFile::commentLine("Round trip      : " + roundTripText(false, false)));
        fillWide(true);
        if (logFile.isOpen())
            for (const std::string& line : timingLines()) logFile.write(LogFile::commentLine(line));
    }

    // 7-9: nothing runs any more.
    const bool ran = running;
    running = false;
    logFile.close();
    releaseSession();
    startButton->setText(QStringLiteral("Start test"));
    styleStartButton();
    for (QWidget* w : std::initializer_list<QWidget*>{ratePopup, bufPopup, inPopup, inChPopup}) w->setEnabled(true);
    outPopup->setEnabled(genCheck->isChecked());

    // 10: the status line.
    QString status;
    if (reportName)
        status = QString::fromStdString(reason + " \u2014 report in " + logFile.folderName() + "/" + *reportName);
    else if (ran)
        status = QString::fromStdString(reason);
    else
        status = QStringLiteral("ready");
    setStatus(status, stopReason ? &Palette::badUi : &Palette::dim);
    stopReason.reset();

    // 11: the real devices back in the menus.
    if (wasDemo) {
        refreshDevices();
        if (outChannelsBeforeDemo) {
            const int i = chPopup->findText(*outChannelsBeforeDemo, Qt::MatchExactly);
            if (i >= 0) chPopup->setCurrentIndex(i);
        }
        outChannelsBeforeDemo.reset();
    }
}

}  // namespace qv
