// The session services against a private bus with a stand-in for logind.
#include "platform/session/activity.h"
#include "platform/session/sleep_inhibitor.h"
#include "platform/session/wake_watch.h"
#include "tests/platform/session/session_support.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>
#include <thread>

namespace qv {
namespace {

using test::LoginPeer;
using test::PrivateBus;
using test::spinFor;
using test::spinUntil;

// Checks the sleep lock, the wake callback and the activity tokens, using private D-Bus daemons on
// which LoginPeer answers in logind's place. The peer lives on the test thread, so its Inhibit
// slot runs only while spinUntil or spinFor turns the Qt event loop; until then a request stays
// unanswered. A lock is the write end of a pipe whose read end the peer keeps, so a hang-up there
// proves that no copy is left open. QtEnvironment provides the QCoreApplication that these loops
// need, from before the first test until after the last.
class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // QCoreApplication refers to argc and argv for its whole life, so they are static and
        // outlive this call.
        static int argc = 1;
        static char name[] = "platform_session_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QCoreApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
    }

private:
    QCoreApplication* app_ = nullptr;
};
// Registered during static initialisation, before the tests run; GoogleTest takes ownership and
// deletes the object.
[[maybe_unused]] ::testing::Environment* const environment = ::testing::AddGlobalTestEnvironment(new QtEnvironment);

// Whatever reaches standard error (the descriptor) while it lives.
class StderrCapture {
public:
    // Redirects descriptor 2 itself, so output that bypasses the stdio stream is caught too. A
    // file is used because a pipe nobody reads could fill up and block the writer.
    StderrCapture() {
        std::fflush(stderr);
        saved_ = dup(2);
        char path[] = "/tmp/quorvadel-stderr-XXXXXX";
        file_ = mkstemp(path);
        // The file lives on while a descriptor refers to it, so nothing stays in /tmp even if the
        // test aborts.
        unlink(path);
        dup2(file_, 2);
    }
    ~StderrCapture() { restore(); }
    std::string take() {
        restore();
        std::string out;
        char buf[512];
        // Descriptor 2 was a duplicate of file_ and shared its offset, which now stands after the
        // last byte written; without the seek the loop would read nothing.
        lseek(file_, 0, SEEK_SET);
        for (ssize_t n; (n = ::read(file_, buf, sizeof buf)) > 0;) out.append(buf, static_cast<std::size_t>(n));
        return out;
    }

private:
    // Runs once: saved_ at -1 marks the capture as over, so the destructor does nothing after
    // take(). The flush comes before the switch so that buffered text still lands in the file.
    void restore() {
        if (saved_ < 0) return;
        std::fflush(stderr);
        dup2(saved_, 2);
        ::close(saved_);
        saved_ = -1;
    }
    int saved_ = -1;
    int file_ = -1;
};

// Both ends of a pipe report the same inode, so a descriptor held by the inhibitor can be matched
// with the peer's read end. Gives 0 when fstat fails, as it does for -1.
ino_t inodeOf(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? st.st_ino : 0;
}

TEST(SleepInhibitor, HoldsLogindsLockUntilReleased) {
    PrivateBus bus;
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    LoginPeer peer(bus.address());
    ASSERT_TRUE(peer.ok());
    {
        platform::SleepInhibitor s(bus.address());
        EXPECT_FALSE(s.held());
        EXPECT_EQ(s.descriptor(), -1);
        s.acquire("Quorvadel audio test running");
        // Certain, not a race: the event loop has not run since acquire, so the peer cannot have
        // answered yet.
        EXPECT_TRUE(s.pending());
        ASSERT_TRUE(spinUntil([&] { return s.held(); }));
        EXPECT_FALSE(s.pending());
        EXPECT_EQ(peer.calls, 1);
        EXPECT_EQ(peer.arguments,
                  (QStringList{"idle:sleep", "Quorvadel", "Quorvadel audio test running", "block"}));
        // Our descriptor is the lock logind handed out, and the lock stays taken.
        ASSERT_GE(s.descriptor(), 0);
        EXPECT_EQ(inodeOf(s.descriptor()), peer.lockInode());
        // Without close-on-exec a program started meanwhile would inherit a copy, and the lock
        // would outlast release().
        EXPECT_NE(fcntl(s.descriptor(), F_GETFD) & FD_CLOEXEC, 0);
        spinFor(std::chrono::milliseconds(100));
        EXPECT_FALSE(peer.lockClosed());
        // Held already: no second lock.
        s.acquire("again");
        EXPECT_FALSE(s.pending());
        // Leaves time for an unwanted second request to reach the peer, which would raise calls to
        // 2.
        spinFor(std::chrono::milliseconds(100));
        EXPECT_EQ(peer.calls, 1);

        s.release();
        EXPECT_FALSE(s.held());
        EXPECT_EQ(s.descriptor(), -1);
        ASSERT_TRUE(spinUntil([&] { return peer.lockClosed(); })) << "a copy of the lock is still open";
        s.release(); // twice is harmless

        // The next run takes a new lock; leaving the scope lets go of it.
        s.acquire("second run");
        ASSERT_TRUE(spinUntil([&] { return s.held(); }));
        EXPECT_EQ(peer.calls, 2);
        EXPECT_EQ(peer.arguments[2], "second run");
        EXPECT_FALSE(peer.lockClosed());
    }
    // This looks at the second run's pipe: Inhibit closed the first read end when it made the new
    // lock.
    EXPECT_TRUE(spinUntil([&] { return peer.lockClosed(); }));
}

TEST(SleepInhibitor, LockArrivingAfterTheReleaseIsClosedAtOnce) {
    PrivateBus bus;
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    LoginPeer peer(bus.address());
    ASSERT_TRUE(peer.ok());
    peer.answer = LoginPeer::Answer::held;
    // Let go by release(), by the destructor, and by a release followed by a new request.
    for (int how = 0; how < 3; ++how) {
        SCOPED_TRACE(how);
        auto s = std::make_optional<platform::SleepInhibitor>(bus.address());
        // calls runs on through the rounds, and round 2 adds two, so each round compares with its
        // own start.
        const int before = peer.calls;
        s->acquire("Quorvadel audio test running");
        ASSERT_TRUE(spinUntil([&] { return peer.calls == before + 1; }));
        EXPECT_TRUE(s->pending());
        if (how == 1) {
            s.reset();
        } else {
            s->release();
            EXPECT_FALSE(s->pending());
        }
        if (how == 2) {
            peer.answer = LoginPeer::Answer::at_once;
            s->acquire("next run");
        }
        // Read before the event loop turns again: in round 2 the second Inhibit has not been
        // served yet, so this is still the pipe of the held reply.
        const ino_t late = peer.lockInode();
        // The kept message holds a copy of the write end too; sendHeld drops it, and lockClosed
        // could not become true before that.
        peer.sendHeld();
        // In round 2 the peer's read end moves on to the new lock, which should stay open, so the
        // wait is for held() instead.
        ASSERT_TRUE(spinUntil([&] { return how == 2 ? s->held() : peer.lockClosed(); }));
        if (how == 2) {
            // Only the new lock is held; the late one was closed.
            EXPECT_NE(inodeOf(s->descriptor()), late);
            EXPECT_EQ(inodeOf(s->descriptor()), peer.lockInode());
            s->release();
            EXPECT_TRUE(spinUntil([&] { return peer.lockClosed(); }));
            peer.answer = LoginPeer::Answer::held;
        } else if (s) {
            // Only round 0 gets here, since round 1 emptied s. The wait gives a wrongly kept lock
            // time to show.
            spinFor(std::chrono::milliseconds(50));
            EXPECT_FALSE(s->held());
            EXPECT_EQ(s->descriptor(), -1);
        }
    }
}

TEST(SleepInhibitor, NoBusOrNoLogindHoldsNothingQuietly) {
    PrivateBus bus;
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    LoginPeer refusing(bus.address(), QStringLiteral("refusing-peer"));
    PrivateBus empty;
    ASSERT_TRUE(empty.up()) << "dbus-daemon did not start";
    ASSERT_TRUE(refusing.ok());
    refusing.answer = LoginPeer::Answer::refused;
    // The system bus of this process is nowhere.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", "unix:path=/nonexistent/quorvadel-system-bus", 1);
    struct Case {
        const char* what;
        std::optional<std::string> address; // none: the system bus
    };
    const Case cases[] = {
        {"no system bus", std::nullopt},
        {"no daemon at the address", std::string("unix:path=/nonexistent/quorvadel-bus")},
        {"nobody owns logind's name", empty.address()},
        {"logind refuses", bus.address()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Made before the inhibitor, and read only after s.reset(), so anything printed on
        // construction or destruction counts as well.
        StderrCapture err;
        auto s = c.address ? std::make_unique<platform::SleepInhibitor>(*c.address)
                           : std::make_unique<platform::SleepInhibitor>();
        // A blocking acquire could not be answered in the last case, because the refusing peer
        // needs this very thread to reply.
        const auto t0 = std::chrono::steady_clock::now();
        s->acquire("Quorvadel audio test running");
        EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::seconds(2)) << "acquire waited";
        EXPECT_TRUE(spinUntil([&] { return !s->pending(); })) << "no answer came";
        EXPECT_FALSE(s->held());
        EXPECT_EQ(s->descriptor(), -1);
        s->release();
        s.reset();
        spinFor(std::chrono::milliseconds(20));
        EXPECT_EQ(err.take(), "");
    }
    // Of the four cases only the last reaches this peer; the other daemon has no owner for
    // logind's name.
    EXPECT_EQ(refusing.calls, 1);
}

TEST(WakeWatch, CallsBackOnlyForLogindsWake) {
    PrivateBus bus;
    ASSERT_TRUE(bus.up()) << "dbus-daemon did not start";
    LoginPeer peer(bus.address());
    ASSERT_TRUE(peer.ok());
    const QString address = QString::fromStdString(bus.address());
    QDBusConnection stranger = QDBusConnection::connectToBus(address, "stranger:" + address);
    ASSERT_TRUE(stranger.isConnected());

    const auto mainThread = std::this_thread::get_id();
    int woken = 0, others = 0;
    bool offMain = false;
    // The witness runs throughout: when its count rises, a signal has made the trip, so a still
    // count in the other watch is not mere delay.
    platform::WakeWatch watch(bus.address()), witness(bus.address());
    watch.start([&] {
        ++woken;
        offMain |= std::this_thread::get_id() != mainThread;
    });
    witness.start([&] { ++others; });
    // Wake both until the subscriptions are live, then let what is on its way arrive.
    ASSERT_TRUE(spinUntil([&] {
        // A signal sent before a subscription is in place is lost, so the wake is repeated at each
        // poll until both have seen one.
        if (woken == 0 || others == 0) peer.emitPrepareForSleep(false);
        return woken > 0 && others > 0;
    }));
    spinFor(std::chrono::milliseconds(300));
    // Repeated wakes have raised the counts by an unknown amount; the exact checks below need a
    // start from zero.
    woken = others = 0;

    // Going to sleep is not a wake; a signal from anyone but logind is none either.
    // One connection's messages arrive in order, so once the later wake is in,
    // the earlier signals have been seen.
    peer.emitPrepareForSleep(true);
    test::LoginPeer::emitFrom(stranger, false);
    // A blocking round trip on the stranger's connection: once GetId is answered, the daemon has
    // already handled the signal sent before it, so that signal precedes the peer's wake below.
    stranger.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                                 "org.freedesktop.DBus", "GetId"));
    peer.emitPrepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return woken >= 1 && others >= 1; }));
    EXPECT_EQ(woken, 1);
    EXPECT_EQ(others, 1);
    EXPECT_FALSE(offMain);

    // Stopped: not called again, while a watch still running is.
    watch.stop();
    peer.emitPrepareForSleep(false);
    ASSERT_TRUE(spinUntil([&] { return others >= 2; }));
    spinFor(std::chrono::milliseconds(20));
    EXPECT_EQ(woken, 1);

    // A callback that stops its own watch is safe; a restart replaces the callback.
    int restarted = 0;
    watch.start([&] {
        ++restarted;
        watch.stop();
    });
    ASSERT_TRUE(spinUntil([&] {
        if (restarted == 0) peer.emitPrepareForSleep(false);
        return restarted > 0;
    }));
    // More than one wake may have been sent by now; the count must stay at 1, because the first
    // callback stopped the watch.
    spinFor(std::chrono::milliseconds(100));
    EXPECT_EQ(restarted, 1);
    EXPECT_EQ(woken, 1);
}

TEST(WakeWatch, WithoutABusNothingHappens) {
    StderrCapture err;
    platform::WakeWatch watch("unix:path=/nonexistent/quorvadel-bus");
    int woken = 0;
    watch.start([&] { ++woken; });
    spinFor(std::chrono::milliseconds(50));
    watch.stop();
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(err.take(), "");
}

TEST(Activity, TokensAreNeverZero) {
    // Both activities are open at once with the same text, so distinct tokens show that a token
    // stands for a call, not for its reason.
    const std::uint64_t a = platform::beginActivity("Quorvadel audio test running");
    const std::uint64_t b = platform::beginActivity("Quorvadel audio test running");
    EXPECT_NE(a, 0u);
    EXPECT_NE(b, 0u);
    EXPECT_NE(a, b);
    platform::endActivity(a);
    platform::endActivity(b);
}

} // namespace
} // namespace qv
