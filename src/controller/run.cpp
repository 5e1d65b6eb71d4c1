// Starting by hand, restarting, a start that failed, the program's own rows,
// and where "now" is in the stream.
#include "controller/controller.h"

#include <QTimer>

#include "platform/host_time.h"
#include "platform/session/activity.h"
#include "saturate.h"

namespace qv {

namespace {

// Takes a test from the button press to the set-up of its units, and gives a running test its own
// log rows and its clock. start() waits for the input permission and then hands over to
// startReal(). When that fails during a rebuild of a running test, failedStart() tears everything
// down and comes back to start() after a delay. The running flag ties these together:
// systemFinding() logs only while it is set, so a row about a failure has to come before stop().
constexpr const char* sessionReason = "Quorvadel audio test running";

}  // namespace

void Controller::startStop() {
    if (running) stop();
    else start(false);
}

void Controller::start(bool keepLog) {
    // The flag stays set until the permission answer arrives, so a second press or a retry in the
    // meantime does not ask again.
    if (starting) return;
    starting = true;
    Input::requestPermission([guard = QPointer<Controller>(this), keepLog](bool granted) {
        if (!guard) return;
        guard->starting = false;
        if (granted) guard->startReal(keepLog);
        else
            guard->setStatus(QStringLiteral("no input permission \u2014 allow Quorvadel under System Settings \u25b8 "
                                            "Privacy \u25b8 Microphone"),
                             &Palette::badUi);
    });
}

void Controller::restart() {
    if (demoRunning()) {
        const std::int64_t nch = analysis->nch;
        stop();
        startDemo(nch, 0);
        return;
    }
    stop();
    start(false);
}

void Controller::failedStart(const std::string& message, bool keepLog) {
    output.stop();
    input.stop();
    input.setOnAudio(nullptr, nullptr);
    (void)worker.stop(pipe);
    analysis->stop();
    setStatus(QString::fromStdString(message), &Palette::badUi);
    if (!(keepLog && running)) return;
    // rebuild() sets the counter to 0, so one format change gets up to three starts: failures at 0
    // and 1 each schedule a retry, a failure at 2 ends the test.
    if (rebuildAttempts > 1) {
        systemFinding(Fault::format, "could not restart after the format change (" + message + ") \u2014 test stopped",
                      0);
        stopReason = "stopped: could not restart after the format change";
        stop();
        return;
    }
    rebuildAttempts += 1;
    silentTicks = 0;
    QTimer::singleShot(rebuildRetryMs, this, [this] {
        // While the timer ran, the test may have been stopped or another start may have brought
        // the input up.
        if (!running || input.unit || starting) return;
        start(true);
    });
}

void Controller::systemFinding(Fault kind, const std::string& text, std::int64_t side) {
    if (!running) return;
    const std::int64_t pos = demo ? analysis->pos.load() : nowPos();
    const double sr = analysis->sr;
    if (log.add(kind, -1, pos, sr, date(pos), text,
                {.quiet = saturateInt64(sr), .side = side}))
        writeLast();
}

std::int64_t Controller::nowPos() const {
    // The demo's host times are its own: its position is the analysis position.
    if (demo) return analysis->pos.load();
    const AnchorPair a = analysis->anchor();
    const double perSec = analysis->hostPerSec.load();
    // Without an anchor or a usable tick rate there is nothing to extrapolate from. Otherwise an
    // anchor at position 48000, taken 0.5 s ago at 48000 Hz, gives 72000.
    if (a.host == 0 || !(perSec > 1)) return analysis->pos.load();
    const double seconds =
        std::max(0.0, static_cast<double>(platform::hostDiff(platform::hostTime(), a.host)) / perSec);
    const std::int64_t ahead = saturateInt64(seconds * analysis->sr);
    return a.pos > INT64_MAX - ahead ? INT64_MAX : a.pos + ahead;
}

double Controller::elapsed() const {
    // A demo can run faster than real time, so its length comes from the analysed samples and not
    // from the wall clock.
    if (running && demo) return analysis->sr > 0 ? static_cast<double>(analysis->pos.load()) / analysis->sr : 0;
    if (running) return std::chrono::duration<double>(std::chrono::system_clock::now() - startTime).count();
    return lastElapsed;
}

void Controller::holdSession() {
    if (!activity) activity = platform::beginActivity(sessionReason);
    if (sleepAssertion) sleepAssertion->acquire(sessionReason);
}

void Controller::releaseSession() {
    if (activity) {
        platform::endActivity(*activity);
        activity.reset();
    }
    if (sleepAssertion) sleepAssertion->release();
}

}  // namespace qv
