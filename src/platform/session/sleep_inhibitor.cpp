/*
 * Asks logind over D-Bus for an inhibitor lock and keeps the returned descriptor in a state block
 * shared with the reply handler. acquire() sends the call and returns; the handler later stores
 * the descriptor, or closes it if release() has moved the generation on meanwhile. Destruction
 * goes through release(), so it covers both a held lock and one in flight.
 */
#include "platform/session/sleep_inhibitor.h"

#include "platform/session/login_bus.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <cstdint>
#include <fcntl.h>
#include <unistd.h>

namespace qv::platform {

struct SleepInhibitor::State {
    std::string address;
    int fd = -1;
    bool pending = false;
    // Counts releases: an answer to an earlier request is closed on arrival.
    std::uint64_t generation = 0;
};

SleepInhibitor::SleepInhibitor() : SleepInhibitor(std::string()) {}

SleepInhibitor::SleepInhibitor(std::string busAddress) : state_(std::make_shared<State>()) {
    state_->address = std::move(busAddress);
}

SleepInhibitor::~SleepInhibitor() { release(); }

void SleepInhibitor::acquire(const std::string& reason) {
    if (state_->fd >= 0 || state_->pending) return;
    const auto bus = session::loginBus(state_->address);
    // Pending is still false here, so a later acquire() tries the bus again.
    if (!bus) return;
    QDBusMessage call = QDBusMessage::createMethodCall(session::loginService, session::loginPath,
                                                       session::loginManager, QStringLiteral("Inhibit"));
    call << QStringLiteral("idle:sleep") << QStringLiteral("Quorvadel") << QString::fromStdString(reason)
         << QStringLiteral("block");
    auto* watcher = new QDBusPendingCallWatcher(bus->asyncCall(call));
    state_->pending = true;
    // The answer may come after this object is gone: the state lives on with
    // the watcher, so a late lock is still closed.
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, watcher,
                     [s = state_, generation = state_->generation](QDBusPendingCallWatcher* w) {
                         // Deferred, because the watcher is still emitting the signal that runs
                         // this handler.
                         w->deleteLater();
                         const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *w;
                         int fd = -1;
                         if (reply.isValid()) {
                             const QDBusUnixFileDescriptor lock = reply.value();
                             // The reply's own copy closes with the message.
                             if (lock.isValid()) fd = ::fcntl(lock.fileDescriptor(), F_DUPFD_CLOEXEC, 0);
                         }
                         // For example, acquire() captures 0, release() makes it 1 and a second
                         // acquire() captures 1: the first answer is closed and leaves pending
                         // alone, as that flag now belongs to the second request.
                         if (generation != s->generation) {
                             if (fd >= 0) ::close(fd);
                             return;
                         }
                         s->pending = false;
                         // Still -1 after an error reply or a failed duplication, so acquire() can
                         // ask again.
                         s->fd = fd;
                     });
}

void SleepInhibitor::release() {
    // Raised even when nothing is held, since this alone disowns a request in flight.
    ++state_->generation;
    state_->pending = false;
    if (state_->fd >= 0) ::close(state_->fd);
    state_->fd = -1;
}

int SleepInhibitor::descriptor() const { return state_->fd; }

bool SleepInhibitor::held() const { return state_->fd >= 0; }

bool SleepInhibitor::pending() const { return state_->pending; }

} // namespace qv::platform
