#include "platform/session/wake_watch.h"

#include "platform/session/login_bus.h"

#include <QObject>
#include <QPointer>
#include <QString>

namespace qv::platform {

namespace {

// Receives the signal on the thread it was made on (the main thread).
class WakeReceiver : public QObject {
    Q_OBJECT
public:
    std::function<void()> onWake;

public slots:
    void prepareForSleep(bool sleeping) {
        if (sleeping) return;
        // The callback may stop the watch, which lets go of this object.
        const auto f = onWake;
        if (f) f();
    }
};

} // namespace

struct WakeWatch::Impl {
    QDBusConnection bus;
    QPointer<WakeReceiver> receiver;
};

WakeWatch::WakeWatch() = default;

WakeWatch::WakeWatch(std::string busAddress) : address_(std::move(busAddress)) {}

WakeWatch::~WakeWatch() { stop(); }

void WakeWatch::start(std::function<void()> onWake) {
    stop();
    auto bus = session::loginBus(address_);
    if (!bus) return;
    auto* r = new WakeReceiver;
    r->onWake = std::move(onWake);
    // Only logind's own signal counts, not one any client sends on its path.
    if (!bus->connect(session::loginService, session::loginPath, session::loginManager,
                      QStringLiteral("PrepareForSleep"), r, SLOT(prepareForSleep(bool)))) {
        delete r;
        return;
    }
    impl_ = std::make_unique<Impl>(Impl{*bus, r});
}

void WakeWatch::stop() {
    if (!impl_) return;
    if (impl_->receiver) {
        impl_->receiver->onWake = nullptr;
        impl_->bus.disconnect(session::loginService, session::loginPath, session::loginManager,
                              QStringLiteral("PrepareForSleep"), impl_->receiver, SLOT(prepareForSleep(bool)));
        // Possibly inside its own slot: let go of it once that has returned.
        impl_->receiver->deleteLater();
    }
    impl_.reset();
}

} // namespace qv::platform

#include "wake_watch.moc"
