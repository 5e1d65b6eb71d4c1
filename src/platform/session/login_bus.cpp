#include "platform/session/login_bus.h"

#include <QCoreApplication>
#include <QString>

namespace qv::platform::session {

std::optional<QDBusConnection> loginBus(const std::string& address) {
    // Qt warns about a system bus made before the application; without one
    // no answer could arrive anyway.
    if (!QCoreApplication::instance()) return std::nullopt;
    const QString a = QString::fromStdString(address);
    QDBusConnection bus = address.empty() ? QDBusConnection::systemBus()
                                          : QDBusConnection::connectToBus(a, QStringLiteral("quorvadel-login:") + a);
    if (!bus.isConnected()) return std::nullopt;
    return bus;
}

} // namespace qv::platform::session
