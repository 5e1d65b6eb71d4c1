// "Save report…": the save panel, the report and the CSV beside it.
#include <QDateTime>
#include <QFileDialog>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QStandardPaths>

#include "controller/controller.h"
#include "interface/line_label.h"

namespace qv {

namespace {

// Writes the whole text or nothing; the error text when it fails.
std::optional<QString> writeAtomically(const QString& path, const std::string& text) {
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) return file.errorString();
    if (file.write(text.data(), static_cast<qint64>(text.size())) != static_cast<qint64>(text.size())) {
        const QString why = file.errorString();
        file.cancelWriting();
        return why;
    }
    if (!file.commit()) return file.errorString();
    return std::nullopt;
}

// base + ".csv", or the first of base + " (2).csv", " (3).csv" … that no
// file has: a saved report never replaces the live log or another CSV.
QString freeCsvName(const QString& base) {
    QString name = base + QStringLiteral(".csv");
    for (int n = 2; QFileInfo::exists(name); ++n) name = base + QStringLiteral(" (%1).csv").arg(n);
    return name;
}

}  // namespace

QString Controller::proposedReportName() {
    return QStringLiteral("Quorvadel-") + QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmm")) +
           QStringLiteral(".txt");
}

void Controller::saveReport() {
    // Shown on its own, not over the window; Qt's own dialog keeps the dark look.
    auto* panel = new QFileDialog(nullptr, QString(),
                                  QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation));
    panel->setAttribute(Qt::WA_DeleteOnClose);
    panel->setOption(QFileDialog::DontUseNativeDialog);
    panel->setAcceptMode(QFileDialog::AcceptSave);
    panel->setFileMode(QFileDialog::AnyFile);
    panel->selectFile(proposedReportName());
    connect(panel, &QFileDialog::fileSelected, this, [guard = QPointer<Controller>(this)](const QString& file) {
        if (guard && !file.isEmpty()) guard->saveReportTo(file);
    });
    panel->open();
}

void Controller::saveReportTo(const QString& chosen) {
    const QFileInfo info(chosen);
    const QString target = info.suffix().toLower() == QStringLiteral("txt") ? chosen : chosen + QStringLiteral(".txt");
    if (running) {
        drainFindings();
        flushAllHeld();
    }
    const std::string status = running ? statusLabel->text().toStdString() : lastEnded.value_or("stopped");
    const std::string text = reportText(elapsed(), reportHeader(status));
    if (const auto why = writeAtomically(target, text)) {
        setStatus(QStringLiteral("could not save the report: ") + *why, &Palette::badUi);
        return;
    }
    const QString base = target.left(target.size() - 4);
    const QString csvPath = freeCsvName(base);
    const double rate = fps();
    const std::string csv = log.csv(startTime, [rate](const Entry& e) { return timecodeDate(e.wallClock, rate); });
    if (const auto why = writeAtomically(csvPath, csv)) {
        setStatus(QStringLiteral("could not save the report: ") + *why, &Palette::badUi);
        return;
    }
    QString saved = QStringLiteral("report saved as ") + QFileInfo(target).fileName() +
                    QStringLiteral(", with the csv beside it");
    if (csvPath != base + QStringLiteral(".csv")) saved += QStringLiteral(" as ") + QFileInfo(csvPath).fileName();
    setStatus(saved, &Palette::okUi);
}

}  // namespace qv
