/*
 * Runs a single check to its end and turns the outcome into one printable line. checkOnceLine()
 * sets up the shared watch, starts look() and waits in an event loop of its own until the callback
 * has stored the line. outcomeLine() passes each outcome through oneLine(), so text from the feed
 * cannot break the line.
 */
#include "app/update/update_once.h"

#include <QEventLoop>
#include <QFileInfo>

#include <cerrno>

namespace qv::Update {

namespace {

// One line on a terminal: no control characters (escape sequences among
// them) and no line or paragraph separators.
std::string oneLine(const std::string& text) {
    QString s = QString::fromStdString(text);
    for (QChar& c : s) {
        const char16_t u = c.unicode();
        // Covers both control ranges, 0x00 to 0x1F and 0x7F to 0x9F. Each becomes one space, so
        // "a\nb" prints as "a b".
        if (u < 0x20 || (u >= 0x7F && u < 0xA0) || u == 0x2028 || u == 0x2029) c = u' ';
    }
    return s.toStdString();
}

}  // namespace

std::string outcomeLine(const UpdateWatch::Outcome& outcome) {
    switch (outcome.kind) {
    case UpdateWatch::Outcome::Kind::newer:
        return oneLine("newer: " + outcome.offer.version + " " + outcome.offer.downloadText + " — " +
                       outcome.offer.notes);
    case UpdateWatch::Outcome::Kind::upToDate:
        return oneLine("up to date: " + outcome.text);
    case UpdateWatch::Outcome::Kind::failed:
        break;
    }
    return oneLine("failed: " + outcome.text);
}

std::string checkOnceLine(const std::optional<std::string>& feedPath, const std::optional<std::string>& version) {
    UpdateWatch& watch = UpdateWatch::shared();
    // Stays set on the shared watch after this call, as do the feed and the version override
    // below.
    watch.quiet = true;
    if (feedPath && feedPath->empty()) return "failed: " + qt_error_string(ENOENT).toStdString();
    watch.feed = feedPath ? QUrl::fromLocalFile(QFileInfo(QString::fromStdString(*feedPath)).absoluteFilePath())
                          : Update::feed();
    watch.currentOverride = version;
    std::optional<std::string> line;
    QEventLoop loop;
    watch.look(false, [&](const UpdateWatch::Outcome& outcome) {
        line = outcomeLine(outcome);
        loop.quit();
    });
    // Waits only while no line is there: a quit() that came before exec() would be lost and the
    // loop would not end.
    if (!line) loop.exec();
    return *line;
}

}  // namespace qv::Update
