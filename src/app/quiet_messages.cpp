/*
 * Replaces Qt's message handler with one that drops each message or writes it to stderr as a UTF-8
 * line.
 */
#include "app/quiet_messages.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <cstdio>
#include <cstdlib>

namespace qv {

namespace {

void handler(QtMsgType, const QMessageLogContext&, const QString& message) {
    // Only presence counts: even an empty value lets messages through.
    if (!std::getenv("QUORVADEL_DEBUG")) return;
    const QByteArray text = message.toUtf8();
    std::fwrite(text.constData(), 1, static_cast<std::size_t>(text.size()), stderr);
    std::fputc('\n', stderr);
    std::fflush(stderr);
}

}  // namespace

void installQuietMessages() { qInstallMessageHandler(handler); }

}  // namespace qv
