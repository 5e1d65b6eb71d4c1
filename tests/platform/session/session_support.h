// A private D-Bus daemon and a stand-in for logind on it, for the session tests.
#pragma once

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusUnixFileDescriptor>
#include <QEventLoop>
#include <QObject>
#include <QStringList>
#include <QTimer>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace qv::test {

// Runs the Qt event loop until `pred` holds, up to `limit`.
template <class P>
bool spinUntil(P pred, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > until) return false;
        QEventLoop loop;
        QTimer::singleShot(5, &loop, &QEventLoop::quit);
        loop.exec(); // also runs the deferred deletions
    }
    return true;
}

inline void spinFor(std::chrono::milliseconds d) {
    spinUntil([] { return false; }, d);
}

// `dbus-daemon --session` of this test alone.
class PrivateBus {
public:
    PrivateBus() {
        int out[2];
        if (pipe2(out, O_CLOEXEC) != 0) return;
        posix_spawn_file_actions_t fa;
        posix_spawn_file_actions_init(&fa);
        posix_spawn_file_actions_adddup2(&fa, out[1], 1);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
        const char* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address", nullptr};
        if (posix_spawnp(&pid_, "dbus-daemon", &fa, nullptr, const_cast<char* const*>(argv), environ) != 0) pid_ = -1;
        posix_spawn_file_actions_destroy(&fa);
        ::close(out[1]);
        // The first line is the address.
        pollfd p{out[0], POLLIN, 0};
        char c = 0;
        while (pid_ > 0 && poll(&p, 1, 10000) == 1 && ::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        ::close(out[0]);
    }
    ~PrivateBus() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        int st = 0;
        waitpid(pid_, &st, 0);
    }
    PrivateBus(const PrivateBus&) = delete;
    PrivateBus& operator=(const PrivateBus&) = delete;
    bool up() const { return pid_ > 0 && !address_.empty(); }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

// Owns logind's name and path on a private bus. Inhibit answers with the
// write end of a fresh pipe, as logind does, and keeps the read end: once
// every copy of the lock is closed, the read end sees the end of the file.
class LoginPeer : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")
public:
    enum class Answer { at_once, held, refused };

    explicit LoginPeer(const std::string& address, const QString& connection = QStringLiteral("login-peer"))
        : bus_(QDBusConnection::connectToBus(QString::fromStdString(address),
                                             connection + ":" + QString::fromStdString(address))) {
        ok_ = bus_.isConnected() && bus_.registerService(QStringLiteral("org.freedesktop.login1")) &&
              bus_.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots);
    }
    ~LoginPeer() override {
        if (readEnd_ >= 0) ::close(readEnd_);
        bus_.unregisterObject(QStringLiteral("/org/freedesktop/login1"));
        bus_.unregisterService(QStringLiteral("org.freedesktop.login1"));
        QDBusConnection::disconnectFromBus(bus_.name());
    }
    bool ok() const { return ok_; }

    Answer answer = Answer::at_once;
    int calls = 0;
    QStringList arguments;

    // The pipe of the last lock handed out.
    ino_t lockInode() const {
        struct stat st {};
        return readEnd_ >= 0 && fstat(readEnd_, &st) == 0 ? st.st_ino : 0;
    }
    // Every copy of the last lock's write end is closed.
    bool lockClosed() const {
        pollfd p{readEnd_, POLLIN, 0};
        return readEnd_ >= 0 && poll(&p, 1, 0) == 1 && (p.revents & POLLHUP) != 0;
    }
    // Sends the answer held back.
    void sendHeld() {
        bus_.send(held_);
        held_ = QDBusMessage();
    }
    void emitPrepareForSleep(bool sleeping) { emitFrom(bus_, sleeping); }
    static void emitFrom(QDBusConnection& bus, bool sleeping) {
        QDBusMessage m = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                    QStringLiteral("org.freedesktop.login1.Manager"),
                                                    QStringLiteral("PrepareForSleep"));
        m << sleeping;
        bus.send(m);
    }

public slots:
    QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                    const QString& mode) {
        ++calls;
        arguments = QStringList{what, who, why, mode};
        if (answer == Answer::refused) {
            sendErrorReply(QDBusError::AccessDenied, QStringLiteral("not now"));
            return {};
        }
        if (readEnd_ >= 0) ::close(readEnd_);
        int fds[2];
        if (pipe2(fds, O_CLOEXEC) != 0) return {};
        readEnd_ = fds[0];
        const QDBusUnixFileDescriptor lock(fds[1]); // keeps a copy of its own
        ::close(fds[1]);
        if (answer == Answer::held) {
            setDelayedReply(true);
            held_ = message().createReply(QVariant::fromValue(lock));
            return {};
        }
        return lock;
    }

private:
    QDBusConnection bus_;
    bool ok_ = false;
    int readEnd_ = -1;
    QDBusMessage held_;
};

} // namespace qv::test
