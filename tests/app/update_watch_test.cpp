// The checker: the due rule, applying outcomes, the alert and when it may
// show, and the automatic checks (timer and wake) on local feed files.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QSettings>
#include <QTemporaryDir>

#include <chrono>
#include <cmath>
#include <limits>

#include "app/update/update.h"
#include "app/update/update_prefs.h"
#include "app/update/update_watch.h"
#include "tests/app/update_test_support.h"

namespace {

using namespace qv;
using qv::test::AlertAnswerer;
using qv::test::feedDocument;
using qv::test::waitUntil;
using Outcome = UpdateWatch::Outcome;

// Seconds since the epoch, the scale in which the tests below store and compare check times.
double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

std::string dl(const std::string& version) {
    return "https://downloads." + Update::domain() + "/quorvadel-" + version + ".tar.gz";
}

// The link is held both as a URL and as text. Both must match what is read from a feed written
// with the same dl(version), because a later test compares whole offers.
Update::Offer offer(const std::string& version, const std::string& notes = {}) {
    return {version, QUrl(QString::fromStdString(dl(version))), dl(version), notes};
}

// The store outlives a test, so a told version or check time left in it would change what the next
// test sees.
void clearSettings() {
    QSettings d(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"), QStringLiteral("Quorvadel"));
    d.clear();
    d.sync();
}

// The limit is 86400 s: half a second less is not due, exactly that much is. A check time in the
// future counts as due, so a clock set back cannot put off checks until it catches up.
TEST(UpdateWatchDue, ADayAfterTheLastCheckOrWhenTheClockWentBack) {
    const double t = 1'700'000'000;
    EXPECT_TRUE(UpdateWatch::due(0, t));
    EXPECT_FALSE(UpdateWatch::due(t - 23 * 3600, t));
    EXPECT_FALSE(UpdateWatch::due(t - 86399.5, t));
    EXPECT_TRUE(UpdateWatch::due(t - 86400, t));
    EXPECT_TRUE(UpdateWatch::due(t - 24 * 3600 - 1, t));
    EXPECT_TRUE(UpdateWatch::due(t + 1, t));
    EXPECT_FALSE(UpdateWatch::due(t, t));
    // Every ordering comparison with NaN is false, so a rule that only asked whether enough time
    // had passed would never come due again after such a value.
    EXPECT_TRUE(UpdateWatch::due(std::numeric_limits<double>::quiet_NaN(), t));
    EXPECT_TRUE(UpdateWatch::due(std::numeric_limits<double>::infinity(), t));
}

// The second argument of take tells a check made by hand (true) from an automatic one. Both
// counters run on through the test: changes ends at 3 and seen at 2.
TEST(UpdateWatchTake, OutcomesChangeTheOfferTheMenuAndTheToldVersion) {
    clearSettings();
    UpdateWatch w;
    int changes = 0;
    w.onChange = [&] { ++changes; };
    // Must exist before the first take: the alert runs its own event loop inside that call, which
    // is why seen can be checked right after it without waiting.
    AlertAnswerer answerer(QStringLiteral("Later"));

    w.take(Outcome::newer(offer("2.0")), false);
    ASSERT_TRUE(w.available());
    EXPECT_EQ(w.available()->version, "2.0");
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(answerer.seen, 1);
    EXPECT_EQ(UpdatePrefs::toldVersion(), "2.0");

    // Told once: an automatic check keeps quiet, and an equal offer changes nothing.
    w.take(Outcome::newer(offer("2.0")), false);
    EXPECT_EQ(changes, 1);
    EXPECT_EQ(answerer.seen, 1);
    // Other notes make another offer: the menu hears of it, the alert stays away.
    w.take(Outcome::newer(offer("2.0", "Fixes.")), false);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(answerer.seen, 1);
    // By hand it shows again.
    w.take(Outcome::newer(offer("2.0", "Fixes.")), true);
    EXPECT_EQ(changes, 2);
    EXPECT_EQ(answerer.seen, 2);

    // A failed check says nothing about versions, so the known offer stays.
    w.take(Outcome::failed("offline"), true);
    EXPECT_TRUE(w.available());
    EXPECT_EQ(changes, 2);

    // Being up to date withdraws the offer, which is one change; the repeat below finds nothing to
    // withdraw and reports none.
    w.take(Outcome::upToDate("2.0"), false);
    EXPECT_FALSE(w.available());
    EXPECT_EQ(changes, 3);
    w.take(Outcome::upToDate("2.0"), false);
    EXPECT_EQ(changes, 3);
    EXPECT_EQ(answerer.seen, 2);
}

TEST(UpdateWatchTake, QuietChangesNothingAndShowsNothing) {
    clearSettings();
    UpdateWatch w;
    w.quiet = true;
    int changes = 0;
    w.onChange = [&] { ++changes; };
    AlertAnswerer answerer(QStringLiteral("Later"));
    // Passed as by hand, the form that otherwise shows even a version already told, so quiet has
    // to win over it.
    w.take(Outcome::newer(offer("2.0")), true);
    w.take(Outcome::upToDate("1.0"), true);
    QCoreApplication::processEvents();
    EXPECT_FALSE(w.available());
    EXPECT_EQ(changes, 0);
    EXPECT_EQ(answerer.seen, 0);
    EXPECT_EQ(UpdatePrefs::toldVersion(), "");
}

TEST(UpdateWatchAlert, TheDownloadButtonOpensTheLinkAndClosingOpensNothing) {
    clearSettings();
    // Made before any alert, so that the pressed link lands here and not in the real browser.
    qv::test::UrlCatcher browser;
    UpdateWatch w;
    {
        // The button's title carries the version, and the answerer compares the whole title. Each
        // answerer lives in its own block so that two never poll for the same panel.
        AlertAnswerer answerer(QStringLiteral("Download 2.0"));
        w.popUp(offer("2.0"), true);
        EXPECT_EQ(answerer.seen, 1);
        ASSERT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(browser.opened[0], QUrl(QString::fromStdString(dl("2.0"))));
        EXPECT_FALSE(w.showing());
    }
    {
        // Braces are needed: with parentheses this line would declare a function.
        AlertAnswerer closer{QString()};
        w.popUp(offer("2.1"), true);
        EXPECT_EQ(closer.seen, 1);
        // Still the one link from the first block. Closing opens nothing, yet the version counts
        // as told.
        EXPECT_EQ(browser.opened.size(), 1u);
        EXPECT_EQ(UpdatePrefs::toldVersion(), "2.1");
    }
}

// isBusy stays true throughout, so the alert can only have come from the by-hand path passing over
// it.
TEST(UpdateWatchAlert, ByHandItShowsAtOnceEvenWhileATestRuns) {
    clearSettings();
    UpdateWatch w;
    w.isBusy = [] { return true; };
    AlertAnswerer answerer(QStringLiteral("Later"));
    w.take(Outcome::newer(offer("2.0")), true);
    EXPECT_EQ(answerer.seen, 1);
    EXPECT_FALSE(w.popUpWaiting());
}

TEST(UpdateWatchAlert, AnotherModalWindowHoldsEvenAnAlertAskedForByHand) {
    clearSettings();
    UpdateWatch w;
    QDialog other;
    other.setWindowModality(Qt::ApplicationModal);
    other.show();
    // The window system may take a while to show the window; until it is the active modal one,
    // popUp would have nothing to give way to.
    ASSERT_TRUE(waitUntil([&] { return QApplication::activeModalWidget() == &other; }, 5000));
    // No answerer exists here, so popUp has to return with the alert held back. The told version
    // stays empty, as an alert that only waits has told nobody.
    w.popUp(offer("2.0"), true);
    EXPECT_FALSE(w.showing());
    EXPECT_TRUE(w.popUpWaiting());
    EXPECT_EQ(UpdatePrefs::toldVersion(), "");
}

// An automatic alert waits in 60 s steps while a test runs, and shows at the
// first step after it stopped.
TEST(UpdateWatchAlert, AnAutomaticAlertWaitsForTheRunningTest) {
    clearSettings();
    UpdateWatch w;
    bool running = true;
    // Captured by reference, so setting running to false later is seen at the next step.
    w.isBusy = [&] { return running; };
    AlertAnswerer answerer(QStringLiteral("Later"));
    QElapsedTimer clock;
    clock.start();
    w.take(Outcome::newer(offer("2.0")), false);
    ASSERT_TRUE(w.available());
    EXPECT_TRUE(w.popUpWaiting());
    EXPECT_FALSE(waitUntil([&] { return answerer.seen > 0; }, 1000));
    EXPECT_EQ(UpdatePrefs::toldVersion(), "");
    running = false;
    ASSERT_TRUE(waitUntil([&] { return answerer.seen > 0; }, 75'000));
    // The test run stops about 1 s in, but the alert is due at the 60 s step. The lower bound
    // shows that stopping does not bring it forward, and leaves room for a timer that fires a
    // little early.
    EXPECT_GE(clock.elapsed(), 55'000);
    EXPECT_EQ(UpdatePrefs::toldVersion(), "2.0");
    EXPECT_FALSE(w.popUpWaiting());
}

// The folder is declared before the watch and so destroyed after it, keeping the feed file in
// place for the watch's whole life. onChange holds this, so an instance must stay where it was
// made.
struct LocalFeed {
    QTemporaryDir dir;
    UpdateWatch w;
    int changes = 0;
    explicit LocalFeed(const std::string& version) {
        w.feed = QUrl::fromLocalFile(
            QString::fromStdString(qv::test::writeFeed(dir, "feed.json", feedDocument(version, dl(version)))));
        // Fixes the running version at 1.0, so a feed of 2.0 is newer whatever version the build
        // has.
        w.currentOverride = "1.0";
        w.onChange = [this] { ++changes; };
    }
};

// Each step changes one condition and wakes again. From start to the final change the waits add up
// to at most 0.5 + 0.5 + 5 = 6 s, short of the 12 s of the first timed check, so the change can
// only come from the wake.
TEST(UpdateWatchAutomatic, AWakeChecksOnlyOnceStartedWhenDueAndWhenAutomaticChecksAreOn) {
    clearSettings();
    LocalFeed f("2.0");
    AlertAnswerer answerer(QStringLiteral("Later"));
    // Not started: a wake does nothing.
    f.w.woke();
    EXPECT_FALSE(waitUntil([&] { return f.changes > 0; }, 500));

    // Called twice to show that a second start does no harm.
    f.w.start();
    f.w.start();
    UpdatePrefs::setCheckedAt(now() - 23 * 3600);
    f.w.woke();
    EXPECT_FALSE(waitUntil([&] { return f.changes > 0; }, 500));

    // Due by 5 s, so only the switched-off setting holds this wake back; the next one differs in
    // that setting alone.
    UpdatePrefs::setCheckedAt(now() - 24 * 3600 - 5);
    UpdatePrefs::setAuto(false);
    f.w.woke();
    EXPECT_FALSE(waitUntil([&] { return f.changes > 0; }, 500));

    UpdatePrefs::setAuto(true);
    f.w.woke();
    ASSERT_TRUE(waitUntil([&] { return f.changes > 0; }, 5000));
    EXPECT_EQ(f.w.available()->version, "2.0");
    EXPECT_TRUE(waitUntil([&] { return answerer.seen == 1; }, 5000));
    // A local feed never stores the check time.
    EXPECT_LT(UpdatePrefs::checkedAt(), now() - 24 * 3600);
}

TEST(UpdateWatchAutomatic, TheFirstCheckComes12SecondsAfterStart) {
    clearSettings();
    LocalFeed f("2.0");
    AlertAnswerer answerer(QStringLiteral("Later"));
    QElapsedTimer clock;
    clock.start();
    f.w.start();
    // Quiet for the first 10 s, then up to 10 s more for the check; 11'900 allows 100 ms of timer
    // slack.
    EXPECT_FALSE(waitUntil([&] { return f.changes > 0; }, 10'000));
    ASSERT_TRUE(waitUntil([&] { return f.changes > 0; }, 10'000));
    EXPECT_GE(clock.elapsed(), 11'900);
}

// One request at a time: a caller during a request joins it and hears its outcome.
TEST(UpdateWatchLook, CallersDuringARequestJoinIt) {
    clearSettings();
    LocalFeed f("2.0");
    // Quiet holds back the alert and the offer, but callers still hear the outcome.
    f.w.quiet = true;
    std::vector<Outcome> heard;
    f.w.look(true, [&](const Outcome& o) { heard.push_back(o); });
    // The request is still open when look returns, so the calls below really do join it.
    EXPECT_TRUE(f.w.inFlight());
    // The feed changes while the request runs: the joiners still get its outcome.
    f.w.feed = QUrl::fromLocalFile(f.dir.filePath(QStringLiteral("missing.json")));
    f.w.look(false, [&](const Outcome& o) { heard.push_back(o); });
    // Joins without a callback, so heard stops at 2 for three calls.
    f.w.look(true);
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, 5000));
    EXPECT_FALSE(f.w.inFlight());
    for (const Outcome& o : heard) {
        EXPECT_EQ(o.kind, Outcome::Kind::newer);
        EXPECT_EQ(o.offer, offer("2.0"));
    }
    // The next look is a request of its own.
    f.w.look(false, [&](const Outcome& o) { heard.push_back(o); });
    // This request reads the feed address set above, a file that does not exist, and so fails with
    // the file error's own text.
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 3; }, 5000));
    EXPECT_EQ(heard[2].kind, Outcome::Kind::failed);
    EXPECT_EQ(heard[2].text, "No such file or directory");
}

}  // namespace
