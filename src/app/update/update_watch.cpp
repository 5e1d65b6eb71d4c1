/*
 * Decides when to check for an update, runs the check and acts on its outcome. Timers, wakes and
 * callers lead to look(), which keeps one request in flight and gathers those who ask meanwhile.
 * The answer becomes an Outcome that goes to take(), which updates the available offer and may
 * call popUp(), and then to the waiting callers. The alert runs a nested event loop, so members
 * can change while it is up; flags and lists are therefore cleared before it opens.
 */
#include "app/update/update_watch.h"

#include <QApplication>
#include <QDesktopServices>
#include <QPointer>

#include <chrono>
#include <cmath>
#include <utility>

#include "app/update/update_alert.h"
#include "app/update/update_fetch.h"
#include "app/update/update_prefs.h"
#include "findings/text.h"

namespace qv {

namespace {

double secondsSince1970() {
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace

UpdateWatch& UpdateWatch::shared() {
    // Kept for the life of the process.
    static UpdateWatch* watch = new UpdateWatch;
    return *watch;
}

UpdateWatch::UpdateWatch() = default;

UpdateWatch::~UpdateWatch() = default;

std::string UpdateWatch::current() const { return currentOverride ? *currentOverride : Update::current(); }

void UpdateWatch::start() {
    if (!timers_.empty()) return;
    auto* first = new QTimer(this);
    first->setSingleShot(true);
    first->setTimerType(Qt::PreciseTimer);
    connect(first, &QTimer::timeout, this, [this] { automaticStep(); });
    first->start(firstCheckMs);
    auto* every = new QTimer(this);
    every->setTimerType(Qt::VeryCoarseTimer);
    connect(every, &QTimer::timeout, this, [this] { automaticStep(); });
    every->start(repeatMs);
    timers_ = {first, every};
}

void UpdateWatch::woke() {
    // Queued, so that timers_ and the settings are touched on this object's thread, whichever
    // thread reports the wake.
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (started()) automaticStep();
        },
        Qt::QueuedConnection);
}

bool UpdateWatch::due(double checkedAt, double now) {
    const double since = now - checkedAt;
    // A stored time that is not a number counts as never checked.
    return !std::isfinite(since) || since >= dueSeconds || since < 0;
}

void UpdateWatch::automaticStep() {
    if (!UpdatePrefs::isAuto()) return;
    if (due(UpdatePrefs::checkedAt(), secondsSince1970())) look(false);
}

void UpdateWatch::look(bool byHand, Done done) {
    // Taken once, so the user agent, the comparison and the reported text agree even if
    // currentOverride changes during the request.
    const std::string running = current();
    // The waiter and the by-hand mark are recorded before the in-flight test. A caller who joins a
    // running request thus still gets its outcome, and a check by hand turns an automatic one into
    // its own.
    if (done) waiters_.push_back(std::move(done));
    if (byHand) askedByHand_ = true;
    if (inFlight_) return;
    inFlight_ = true;
    FeedRequest request{feed, QStringLiteral("Quorvadel/") + QString::fromStdString(running), caCertificates};
    const bool local = feed.isLocalFile();
    fetchFeed(request, this, [this, running, local](const FeedAnswer& answer) {
        // Cleared first, so a look() made from a waiter or while the alert is up starts a new
        // request instead of joining this finished one.
        inFlight_ = false;
        std::optional<Update::Offer> offer;
        std::string failure;
        if (answer.status != 0 && answer.status != 200) {
            // An HTTP answer decides, even where the transport also reports an error.
            failure = Update::host() + " answered " + decimal(answer.status) + ".";
        } else if (!answer.error.isEmpty()) {
            failure = answer.error.toStdString();
        } else if (answer.status == 200) {
            if (answer.body) offer = Update::parse(*answer.body);
            if (!offer) failure = "The update file could not be read.";
        } else {
            failure = Update::host() + " answered 0.";
        }
        Outcome outcome;
        if (!offer) {
            outcome = Outcome::failed(failure);
        } else {
            // Stored only after a readable offer from the network. A failed check leaves the old
            // time, so the next automatic step tries again instead of waiting a day.
            if (!local) UpdatePrefs::setCheckedAt(secondsSince1970());
            outcome = Update::compare(offer->version, running) == 1 ? Outcome::newer(*offer) : Outcome::upToDate(running);
        }
        const bool asked = std::exchange(askedByHand_, false);
        // The callers of this request; one who comes while the alert is up starts the next.
        std::vector<Done> waiters = std::exchange(waiters_, {});
        // The alert may open in here, in which case the waiters hear the outcome only after it
        // closes.
        take(outcome, asked);
        for (const Done& w : waiters) w(outcome);
    });
}

void UpdateWatch::take(const Outcome& outcome, bool byHand) {
    if (quiet) return;
    switch (outcome.kind) {
    case Outcome::Kind::failed:
        // A failure leaves an offer found earlier in place, and the menu with it.
        return;
    case Outcome::Kind::upToDate:
        if (available_) {
            available_.reset();
            if (onChange) onChange();
        }
        return;
    case Outcome::Kind::newer: {
        // Compared before available_ is overwritten. The whole offer counts, so changed notes
        // under the same version also call onChange.
        const bool same = available_ && *available_ == outcome.offer;
        available_ = outcome.offer;
        if (!same && onChange) onChange();
        // A version is offered by itself only once.
        if (!byHand && UpdatePrefs::toldVersion() == outcome.offer.version) return;
        popUp(outcome.offer, byHand);
        return;
    }
    }
}

void UpdateWatch::popUp(const Update::Offer& offer, bool byHand) {
    if (waitingPopup_) {
        waitingPopup_->stop();
        // Not deleted directly: when this timer's own timeout led here, its slot is still running
        // and `offer` refers to the copy held in that slot.
        waitingPopup_->deleteLater();
        waitingPopup_ = nullptr;
    }
    // An offer that arrives while an alert is up gets no second alert; take() has already stored
    // it as available.
    if (showing_) return;
    const bool gui = qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr;
    // Only automatic alerts give way to isBusy. An open modal window holds back those asked for by
    // hand as well.
    const bool held = !byHand && isBusy && isBusy();
    if (gui && !held && !QApplication::activeModalWidget()) {
        // Recorded before the alert runs, so the version counts as told whichever button is
        // chosen, even if the process ends with the alert open.
        UpdatePrefs::setToldVersion(offer.version);
        showing_ = true;
        const auto alert = Update::alert(offer, current());
        const int answer = alert->runModal();
        showing_ = false;
        if (answer == 1000) QDesktopServices::openUrl(offer.download);
        return;
    }
    // The retry carries its own copy of the offer and comes back through popUp(), which tests all
    // conditions again.
    waitingPopup_ = new QTimer(this);
    waitingPopup_->setSingleShot(true);
    connect(waitingPopup_, &QTimer::timeout, this, [this, offer, byHand] { popUp(offer, byHand); });
    waitingPopup_->start(popUpRetryMs);
}

}  // namespace qv
