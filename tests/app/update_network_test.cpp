// The checker against a local HTTPS server with a test certificate authority,
// certificate checks on: answers, failures, caps and deadlines.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QSettings>
#include <QSslSocket>
#include <QTcpServer>

#include <chrono>
#include <memory>
#include <optional>

#include "app/update/update.h"
#include "app/update/update_prefs.h"
#include "app/update/update_watch.h"
#include "tests/app/update_test_support.h"

namespace {

using namespace qv;
using qv::test::feedDocument;
using qv::test::HttpsTestServer;
using qv::test::testPki;
using qv::test::waitUntil;
using Outcome = UpdateWatch::Outcome;

// Drives one UpdateWatch against a local HTTPS server and compares what its callback reports with
// what the server saw. The fixture clears the stored preferences, starts the server with the test
// certificate and gives the watch the server's address and the test authority. A test then sets
// the server's status, body or mode and calls check(), which starts one look and waits for the
// callback. expectFailure() adds limits on how long that took, to tell the size cap, the idle
// timeout and the whole deadline apart.
double now() { return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count(); }

std::string dl() { return "https://downloads." + Update::domain() + "/quorvadel-2.0.tar.gz"; }

// Two causes share this text: a 200 answer whose body is no valid feed, and a body over the size
// cap. A status such as 404 has its own text.
const std::string unreadable = "The update file could not be read.";

class UpdateNetwork : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(QSslSocket::supportsSsl());
        ASSERT_TRUE(testPki().error.isEmpty()) << testPki().error.toStdString();
        QSettings d(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("Quorvadel"), QStringLiteral("Quorvadel"));
        // One test stores a check time, and others expect 0. Without clearing, the result would
        // depend on the order in which they run.
        d.clear();
        d.sync();
        server = std::make_unique<HttpsTestServer>(testPki().serverCert, testPki().serverKey);
        ASSERT_TRUE(server->isListening());
        w.feed = server->feedUrl();
        w.caCertificates = QList<QSslCertificate>{testPki().ca};
        // A fixed running version keeps the verdicts independent of the build: 2.0 is newer, 0.9
        // is up to date. The User-Agent header carries it too.
        w.currentOverride = "1.0";
        w.quiet = true;
    }

    // One automatic check; the outcome, and how long it took in ms.
    std::optional<Outcome> check(int withinMs) {
        // Stays empty if no outcome arrives within withinMs, so callers assert on the result
        // before they read it.
        std::optional<Outcome> heard;
        clock.start();
        w.look(false, [&](const Outcome& o) { heard = o; });
        waitUntil([&] { return heard.has_value(); }, withinMs);
        elapsed = clock.elapsed();
        return heard;
    }

    // One check against the server in `mode`: it fails with `text` after
    // minMs to maxMs.
    void expectFailure(HttpsTestServer::Mode mode, const std::string& text, qint64 minMs, qint64 maxMs) {
        server->mode = mode;
        // maxMs serves twice, as the longest wait for an outcome and as the upper limit on the
        // time measured.
        const auto o = check(static_cast<int>(maxMs));
        ASSERT_TRUE(o);
        EXPECT_EQ(o->kind, Outcome::Kind::failed);
        EXPECT_EQ(o->text, text);
        // The lower limit proves that the intended timer ended the check and not some earlier
        // failure.
        EXPECT_GE(elapsed, minMs);
        EXPECT_LE(elapsed, maxMs);
    }

    std::unique_ptr<HttpsTestServer> server;
    // Declared after the server and so destroyed before it: the watch never outlives the server it
    // talks to.
    UpdateWatch w;
    QElapsedTimer clock;
    qint64 elapsed = 0;
};

TEST_F(UpdateNetwork, AFeedOfferingANewerVersion) {
    server->body = feedDocument("2.0", dl(), "Faster start.");
    // Taken before the check, so that the stored time must lie between this moment and the one
    // after it.
    const double before = now();
    const auto o = check(20'000);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::newer) << o->text;
    EXPECT_EQ(o->offer.version, "2.0");
    EXPECT_EQ(o->offer.downloadText, dl());
    EXPECT_EQ(o->offer.notes, "Faster start.");
    EXPECT_EQ(server->requests, 1);
    EXPECT_TRUE(server->lastHead.startsWith("GET /updates/quorvadel.json HTTP/1.1\r\n")) << server->lastHead.toStdString();
    EXPECT_TRUE(server->lastHead.contains("\r\nUser-Agent: Quorvadel/1.0\r\n")) << server->lastHead.toStdString();
    EXPECT_FALSE(server->lastHead.contains("Cookie")) << server->lastHead.toStdString();
    // Quiet keeps no offer, but a network check stores when it succeeded.
    EXPECT_FALSE(w.available());
    EXPECT_GE(UpdatePrefs::checkedAt(), before);
    EXPECT_LE(UpdatePrefs::checkedAt(), now());
}

TEST_F(UpdateNetwork, TheStatusDecidesWheneverThereIsOne) {
    struct Case {
        int status;
        QByteArray body;
        std::string text;
    };
    // The third case has a perfectly good feed under a 404 and still fails by its status. The last
    // two answer 200, so there the body decides.
    const Case cases[] = {
        {404, "not here", Update::host() + " answered 404."},
        {500, "", Update::host() + " answered 500."},
        {404, feedDocument("2.0", dl()), Update::host() + " answered 404."},
        {200, "<html>not a feed</html>", unreadable},
        {200, "", unreadable},
    };
    for (const Case& c : cases) {
        server->status = c.status;
        server->body = c.body;
        const auto o = check(20'000);
        ASSERT_TRUE(o) << c.status;
        EXPECT_EQ(o->kind, Outcome::Kind::failed) << c.status;
        EXPECT_EQ(o->text, c.text) << c.status;
    }
    // Nothing succeeded: the check time stays unset.
    EXPECT_EQ(UpdatePrefs::checkedAt(), 0);
}

TEST_F(UpdateNetwork, ARefusedConnectionFailsAtOnce) {
    // Listening makes the system pick a free port. Closing it again leaves a port where nobody
    // answers, so the connection is refused instead of timing out.
    QTcpServer closed;
    ASSERT_TRUE(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    w.feed = QUrl(QStringLiteral("https://127.0.0.1:%1/updates/quorvadel.json").arg(port));
    const auto o = check(10'000);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::failed);
    EXPECT_EQ(o->text, "Connection refused");
}

// Refused as soon as the body passes the cap: an endless body ends long
// before the deadline, with the cap's text.
TEST_F(UpdateNetwork, ALargeOrEndlessBodyIsRefusedAtTheCap) {
    // The limit of 14 s lies below the time at which the idle timeout may fire, so a timeout can't
    // pass for the cap.
    expectFailure(HttpsTestServer::Mode::tenMegabytes, unreadable, 0, 14'000);
    expectFailure(HttpsTestServer::Mode::endless, unreadable, 0, 14'000);
}

TEST_F(UpdateNetwork, ATricklingBodyEndsAtTheDeadlineOfTheWholeCheck) {
    // The window opens long after the idle timeout's 30 s limit: bytes that keep coming must hold
    // off the idle timeout, but not the deadline.
    expectFailure(HttpsTestServer::Mode::trickle, "The request timed out.", 59'000, 75'000);
}

TEST_F(UpdateNetwork, AnAnswerThatStopsEndsAtTheIdleTimeout) {
    expectFailure(HttpsTestServer::Mode::silentAfterHeaders, "The request timed out.", 14'000, 30'000);
}

// A certificate the trusted authorities did not sign is refused before any
// request is sent: a stranger's, or the test server's own without the test CA.
TEST_F(UpdateNetwork, ACertificateNobodyTrustedSignedIsRefused) {
    HttpsTestServer stranger(testPki().strangerCert, testPki().strangerKey);
    stranger.body = feedDocument("2.0", dl());
    w.feed = stranger.feedUrl();
    auto o = check(20'000);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::failed);
    // The exact wording is left open. It only must not be the "answered" text, which would mean
    // that an HTTP status had come back.
    EXPECT_EQ(o->text.find("answered"), std::string::npos) << o->text;
    EXPECT_EQ(stranger.requests, 0);

    server->body = feedDocument("2.0", dl());
    w.feed = server->feedUrl();
    // The same server and certificate succeed in the first test, so the missing test authority is
    // the one thing that can make this check fail.
    w.caCertificates.reset();
    o = check(20'000);
    ASSERT_TRUE(o);
    EXPECT_EQ(o->kind, Outcome::Kind::failed);
    EXPECT_EQ(server->requests, 0);
    EXPECT_EQ(UpdatePrefs::checkedAt(), 0);
}

TEST_F(UpdateNetwork, TwoChecksByHandDuringOneRequestMakeOneRequest) {
    server->body = feedDocument("0.9", dl());
    std::vector<Outcome> heard;
    // Both looks start before the test waits for anything, so the second one finds the first still
    // under way. Each callback must still get its own outcome.
    w.look(true, [&](const Outcome& o) { heard.push_back(o); });
    w.look(true, [&](const Outcome& o) { heard.push_back(o); });
    ASSERT_TRUE(waitUntil([&] { return heard.size() == 2; }, 20'000));
    EXPECT_EQ(server->requests, 1);
    for (const Outcome& o : heard) {
        EXPECT_EQ(o.kind, Outcome::Kind::upToDate);
        EXPECT_EQ(o.text, "1.0");
    }
}

}  // namespace
