// The watchdog on the JACK test server: a stalled cable stops the input, the
// server's xruns become overload rows, a rebuild keeps a warning given, and
// output skips drained from a real output unit get their input positions.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QSizeF>
#include <cmath>
#include <regex>
#include <thread>
#include <vector>

#include "audio/devices.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "tests/fixtures/cable/cable.h"
#include "interface/chrome_button.h"
#include "interface/themed_pop_up.h"
#include "platform/audio/audio_system.h"
#include "tests/platform/audio/jack_support.h"

namespace qv {
namespace {

namespace pa = platform::audio;
using namespace std::chrono_literals;

using test::until;

std::string allTexts(const Controller& c) {
    std::string out;
    for (const Entry& e : c.log.entries()) out += e.text + "\n";
    return out;
}

std::int64_t rowsWith(const Controller& c, const std::regex& text) {
    std::int64_t n = 0;
    for (const Entry& e : c.log.entries()) n += std::regex_match(e.text, text);
    return n;
}

int indexOf(const std::vector<Device>& list, const std::string& name) {
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i].name == name) return static_cast<int>(i);
    return -1;
}

// A real run with the generator through the cable, one device for both sides.
class WatchdogJack : public ::testing::Test {
protected:
    std::unique_ptr<test::Cable> cable;
    std::unique_ptr<Controller> c;

    void SetUp() override {
        test::clearStore();
        cable = test::Cable::open({.name = test::uniqueName("qvwd"), .channels = 2, .delay = 0});
        ASSERT_NE(cable, nullptr);
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->settings.setWriteLog(false);
    }
    void TearDown() override {
        if (c && c->running) c->stop();
        c.reset();
        cable.reset();
    }
    void startRun() {
        ASSERT_TRUE(until(
            [&] {
                c->refreshDevices();
                return indexOf(c->inputs, cable->name()) >= 0 && indexOf(c->outputs, cable->name()) >= 0;
            },
            5000));
        c->inPopup->setCurrentIndex(indexOf(c->inputs, cable->name()));
        c->inChanged();
        c->outPopup->setCurrentIndex(indexOf(c->outputs, cable->name()));
        c->outChanged();
        c->genCheck->setChecked(true);
        c->genChanged();
        c->startStop();
        ASSERT_TRUE(c->running);
        ASSERT_NE(c->output.cycle, nullptr);
    }
};

TEST_F(WatchdogJack, AStalledInputIsOneStallRowThenAudioBack) {
    QV_REQUIRE_JACK();
    startRun();
    until([] { return false; }, 1500);
    ASSERT_GT(c->analysis->pos.load(), 0);
    // Our own input callback sleeps: no block reaches the pipe for 2.5 s. (A
    // stalled cable would not do: the server goes on without it, and calls
    // our input every cycle all the same.)
    c->input.stallMs = 2500;
    const std::regex back("audio back after [23]s");
    ASSERT_TRUE(until([&] { return rowsWith(*c, back) > 0; }, 10000)) << allTexts(*c);
    until([] { return false; }, 500);
    const std::regex stalled("no audio from " + cable->name() + " for 2 s \u2014 the test is stalled");
    EXPECT_EQ(rowsWith(*c, stalled), 1) << allTexts(*c);
    EXPECT_EQ(rowsWith(*c, back), 1);
    for (const Entry& e : c->log.entries()) {
        if (std::regex_match(e.text, back)) {
            EXPECT_TRUE(e.cleared);
            EXPECT_EQ(e.kind, Fault::dropout);
            EXPECT_EQ(e.channel, -1);
        }
    }
    EXPECT_TRUE(c->running);
}

TEST_F(WatchdogJack, AStalledAnalysisIsOneRowWhileAudioKeepsArriving) {
    QV_REQUIRE_JACK();
    startRun();
    until([] { return false; }, 1000);
    c->analysis->stallMs = 2500;
    const std::regex again("the analysis is running again after [23]s");
    ASSERT_TRUE(until([&] { return rowsWith(*c, again) > 0; }, 10000)) << allTexts(*c);
    until([] { return false; }, 300);
    const std::regex stopped(
        "the analysis has stopped for 2 s while audio keeps arriving \u2014 the log is not up to date");
    EXPECT_EQ(rowsWith(*c, stopped), 1) << allTexts(*c);
    EXPECT_EQ(rowsWith(*c, again), 1);
    // The input never stopped.
    EXPECT_EQ(rowsWith(*c, std::regex(".*the test is stalled")), 0);
}

TEST_F(WatchdogJack, ThreeXrunsBetweenTwoTicksAreOneRow) {
    QV_REQUIRE_JACK();
    startRun();
    auto& sys = pa::AudioSystem::shared();
    // A stall of a little more than one cycle (8 ms for 5.33 ms) costs the
    // dummy server exactly one xrun; a busy machine may add one of its own, so
    // such a round is made again.
    const auto stallMs = static_cast<std::uint32_t>(static_cast<double>(test::serverPeriod()) / 48) + 3;
    bool made = false;
    for (int attempt = 0; attempt < 3 && !made; ++attempt) {
        // Earlier overloads taken, their rows more than a second behind.
        sys.flushListeners();
        c->watchdog();
        until([] { return false; }, 1200);
        sys.flushListeners();
        const std::size_t rows = c->log.entries().size();
        c->watchdog();
        if (c->log.entries().size() != rows) continue;
        const auto before = sys.overloadCount();
        // No event loop from here on: the watchdog sees all three at its next tick.
        for (int i = 0; i < 3; ++i) {
            const auto cycles = cable->cycles();
            cable->stall(stallMs);
            while (cable->cycles() < cycles + 3) std::this_thread::sleep_for(1ms);
        }
        sys.flushListeners();
        if (test::onPipeWire()) {
            // PipeWire's JACK service calls no client's xrun callback when
            // one overruns its cycle: no overload, no row.
            EXPECT_EQ(sys.overloadCount(), before);
            c->watchdog();
            EXPECT_EQ(c->log.entries().size(), rows) << allTexts(*c);
            return;
        }
        if (sys.overloadCount() - before != 3) continue;
        made = true;
        c->watchdog();
        // A loaded machine may add a timing warning of its own in the same
        // tick; the overloads must be exactly one row.
        std::vector<Entry> overloads;
        for (std::size_t i = rows; i < c->log.entries().size(); ++i)
            if (c->log.entries()[i].kind == Fault::overload) overloads.push_back(c->log.entries()[i]);
        ASSERT_EQ(overloads.size(), 1u);
        EXPECT_EQ(overloads[0].text, "audio thread overloaded on " + cable->name() + " \u2014 3 times in the last 33 ms");
        EXPECT_EQ(overloads[0].channel, -1);
    }
    EXPECT_TRUE(made) << "the server never gave exactly three xruns for three stalls";
}

TEST_F(WatchdogJack, ARebuildDoesNotRepeatAWarningGiven) {
    QV_REQUIRE_JACK();
    startRun();
    until([] { return false; }, 500);
    // Callbacks as slow as a whole cycle; the IO threads only ever raise the maximum.
    const double period = static_cast<double>(test::serverPeriod());
    c->cycleShare.maxSum = static_cast<std::uint64_t>(c->analysis->hostPerSec.load() * period / 48000);
    const auto centi = std::llround(period * 100 / 48); // 5.33 ms on the test server
    const std::string cycle =
        std::to_string(centi / 100) + "\\." + (centi % 100 < 10 ? "0" : "") + std::to_string(centi % 100);
    const std::regex slow("Quorvadel's own callbacks took up to " + cycle + " ms of one " + cycle +
                          " ms IO cycle \\(JACK allows about 90 %\\)");
    ASSERT_TRUE(until([&] { return rowsWith(*c, slow) == 1; }, 2000));
    c->rebuild("a rebuild for the test", 0);
    ASSERT_TRUE(c->running);
    until([] { return false; }, 1000);
    EXPECT_EQ(rowsWith(*c, slow), 1);
    EXPECT_TRUE(c->warnedSlowIn);
    // The rebuilt units start their own counts; the run keeps the slowest.
    EXPECT_GE(c->runMaxCycle, static_cast<std::uint64_t>(c->analysis->hostPerSec.load() * period / 48000));
}

// A real output unit, prepared but not started: its skip log is filled by hand.
class WatchdogSkips : public WatchdogJack {
protected:
    static constexpr std::uint64_t anchorHost = 5'000'000'000;
    static constexpr std::int64_t anchorPos = 48000;

    void prepare() {
        const std::uint32_t dev = pa::AudioSystem::shared().idForName(cable->name());
        ASSERT_TRUE(until([&] { return Devices::channelCount(dev, false) == 2; }, 5000));
        c->output.prepare(dev, 2);
        ASSERT_NE(c->output.unit, nullptr);
        ASSERT_TRUE(c->analysis->setUp(2, 48000, 30, anchorPos));
        c->running = true;
    }
    // The analysis takes a block, which anchors its position to that host time.
    void anchor() {
        c->analysis->process(nullptr, 2, 256, anchorHost, anchorHost, 0, 0, 0);
        ASSERT_EQ(c->analysis->anchor().host, anchorHost);
        ASSERT_EQ(c->analysis->anchor().pos, anchorPos);
    }
    void TearDown() override {
        if (c) c->running = false;
        WatchdogJack::TearDown();
    }
};

TEST_F(WatchdogSkips, EachSkipGetsTheInputPositionOfItsHostTime) {
    QV_REQUIRE_JACK();
    prepare();
    anchor();
    struct Case {
        const char* name;
        double hostPerSec;
        std::int64_t hostOffset;  // ticks from the anchor's host time
        std::int64_t frames;
        std::int64_t sample;
    };
    const std::vector<Case> cases = {
        {"after the anchor", 1e9, 10'000'000, 100, anchorPos + 480 - 100},
        // Drained a tick late: newer blocks moved the anchor past the skip.
        {"before the anchor", 1e9, -10'000'000, 100, anchorPos - 480 - 100},
        {"just before", 1e9, -1'000'000, 1, anchorPos - 48 - 1},
        // Two ticks per frame: half a frame rounds away from zero on both sides.
        {"half ahead", 96000, 5, 10, anchorPos + 3 - 10},
        {"half behind", 96000, -5, 10, anchorPos - 3 - 10},
        {"a timebase below 1", 0.5, 3, 2, anchorPos + 3 * 48000 - 2},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->heldSkips.clear();
        c->analysis->hostPerSec = k.hostPerSec;
        const auto host = static_cast<std::uint64_t>(static_cast<std::int64_t>(anchorHost) + k.hostOffset);
        c->output.skipLog.push({.host = host, .frames = k.frames, .took = 77, .cycle = 88});
        c->watchdog();
        ASSERT_EQ(c->heldSkips.size(), 1u);
        EXPECT_EQ(c->heldSkips[0].sample, k.sample);
        EXPECT_EQ(c->heldSkips[0].frames, k.frames);
        EXPECT_EQ(c->heldSkips[0].took, 77u);
        EXPECT_EQ(c->heldSkips[0].cycle, 88u);
    }
    // A skip is a hand-over to the pairing, never a row of its own.
    EXPECT_TRUE(c->log.entries().empty()) << c->log.entries().front().text;
}

TEST_F(WatchdogSkips, WithoutAnAnchorASkipIsWhereTheAnalysisStands) {
    QV_REQUIRE_JACK();
    prepare();
    ASSERT_TRUE(c->analysis->setUp(2, 48000, 30, 0));
    c->analysis->pos = 12345;
    c->output.skipLog.push({.host = anchorHost, .frames = 64, .took = 0, .cycle = 0});
    c->output.skipLog.push({.host = anchorHost + 1000, .frames = 32, .took = 0, .cycle = 0});
    c->watchdog();
    ASSERT_EQ(c->heldSkips.size(), 2u);
    EXPECT_EQ(c->heldSkips[0].sample, 12345);
    EXPECT_EQ(c->heldSkips[1].sample, 12345);
    EXPECT_EQ(c->heldSkips[1].frames, 32);
}

TEST_F(WatchdogSkips, OutputRewindsAreRowsOfTheTotal) {
    QV_REQUIRE_JACK();
    // Without a unit nothing of the output is read.
    ASSERT_TRUE(c->analysis->setUp(2, 48000, 30, 0));
    c->running = true;
    c->output.rewinds = 1;
    c->output.rewoundFrames = 300;
    c->output.skipLog.push({.host = 1, .frames = 8, .took = 0, .cycle = 0});
    c->watchdog();
    EXPECT_TRUE(c->log.entries().empty());
    EXPECT_TRUE(c->heldSkips.empty());

    prepare();
    c->output.rewinds = 1;
    c->output.rewoundFrames = 300;
    c->watchdog();
    c->watchdog();
    c->output.rewinds = 2;
    c->output.rewoundFrames = 812;
    c->watchdog();
    std::vector<std::string> texts;
    for (const Entry& e : c->log.entries()) {
        texts.push_back(e.text);
        EXPECT_EQ(e.kind, Fault::dropout);
        EXPECT_EQ(e.channel, -1);
    }
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "output: timestamp went back by 300 frames in all \u2014 the device restarted its clock",
                         "output: timestamp went back by 812 frames in all \u2014 the device restarted its clock"}));
}

}  // namespace
}  // namespace qv
