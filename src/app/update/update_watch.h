// The one update checker: automatic checks 12 s after start, every 3 hours and
// after a wake (at most once a day), checks by hand, one request at a time,
// and the offer alert, held back while a test runs or a modal window is up.
#pragma once

#include <QList>
#include <QObject>
#include <QSslCertificate>
#include <QTimer>
#include <QUrl>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "app/update/update.h"

namespace qv {

struct FeedAnswer;

class UpdateWatch final : public QObject {
    Q_OBJECT
public:
    struct Outcome {
        enum class Kind { newer, upToDate, failed };
        Kind kind = Kind::failed;
        Update::Offer offer;  // newer
        std::string text;     // upToDate: the running version; failed: why
        static Outcome newer(Update::Offer o) { return {Kind::newer, std::move(o), {}}; }
        static Outcome upToDate(std::string version) { return {Kind::upToDate, {}, std::move(version)}; }
        static Outcome failed(std::string why) { return {Kind::failed, {}, std::move(why)}; }
    };
    using Done = std::function<void(const Outcome&)>;

    static constexpr int firstCheckMs = 12'000;
    static constexpr int repeatMs = 10'800'000;
    static constexpr int popUpRetryMs = 60'000;
    static constexpr double dueSeconds = 86'400;

    // The checker of the application, made on first use (main thread).
    static UpdateWatch& shared();
    UpdateWatch();
    ~UpdateWatch() override;

    const std::optional<Update::Offer>& available() const { return available_; }
    // Called whenever available() changes.
    std::function<void()> onChange;
    // True while automatic alerts must wait (a test is running).
    std::function<bool()> isBusy = [] { return false; };
    // The address fetched; may be a local file.
    QUrl feed = Update::feed();
    std::optional<std::string> currentOverride;
    // No alert, no menu change, no told version: only the waiters hear the outcome.
    bool quiet = false;
    // Tests only: the certificate authorities trusted instead of the system's.
    std::optional<QList<QSslCertificate>> caCertificates;

    // currentOverride when set, else the running version.
    std::string current() const;
    // Starts the automatic checks once; a second call does nothing.
    void start();
    // The machine woke: runs the automatic step on the main thread, once
    // started. Safe to call from any thread.
    void woke();
    // Due when a day has passed since the last check, or the clock went back.
    static bool due(double checkedAt, double now);
    // One check; callers during a running request join it.
    void look(bool byHand, Done done = {});
    // Applies an outcome (called by the check itself).
    void take(const Outcome& outcome, bool byHand);
    // Shows the offer alert now, or in steps of 60 s once nothing holds it back.
    void popUp(const Update::Offer& offer, bool byHand);

    bool started() const { return !timers_.empty(); }
    bool inFlight() const { return inFlight_; }
    bool showing() const { return showing_; }
    bool popUpWaiting() const { return waitingPopup_ != nullptr; }

private:
    void automaticStep();
    void landed(const FeedAnswer& answer, const std::string& running);

    std::optional<Update::Offer> available_;
    std::vector<QTimer*> timers_;
    bool showing_ = false;
    bool inFlight_ = false;
    bool askedByHand_ = false;
    std::vector<Done> waiters_;
    QTimer* waitingPopup_ = nullptr;
};

}  // namespace qv
