// The watchdog's system rows from the real counters it reads (the capture
// pipe, the finding queue, the device watcher and the timing fields), with
// no audio device: every tick is a direct call.
#include <gtest/gtest.h>

#include <QSizeF>
#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "controller/controller.h"
#include "tests/controller/controller_support.h"

namespace qv {
namespace {

using namespace std::chrono_literals;

constexpr double sr = 48000;
constexpr double ticksPerMs = 1e6;  // the host clock counts nanoseconds

// The run is never started: SetUp gives the analysis and the pipe their buffers and sets `running`
// by hand, so a counter changes only when a test writes it or calls deliver(). Nothing takes
// frames out of the pipe, so whatever is delivered stays there as backlog.
class Watchdog : public ::testing::Test {
protected:
    std::unique_ptr<Controller> c;

    void SetUp() override {
        test::clearStore();
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->settings.setWriteLog(false);
        ASSERT_TRUE(c->analysis->setUp(2, sr, 30, 0));
        ASSERT_TRUE(c->pipe.setUp(2, sr, 4096));
        // One tick per nanosecond, to agree with ticksPerMs: a counter written as 3 * ticksPerMs
        // must come back in a row as 3.00 ms.
        c->analysis->hostPerSec = 1e9;
        c->running = true;
    }
    void TearDown() override {
        c->running = false;
        // Some cases point this at the controller's own cycleShare, so the pointer is cleared
        // before the controller goes.
        c->output.cycle = nullptr;
        c->demo.reset();
        c.reset();
    }
    // A new controller for the next case of a table.
    void fresh() {
        // The warnings already given, the one-second refusal and the stall counts all live in the
        // controller. A case that kept the old one could lose its row to the case before it.
        TearDown();
        SetUp();
    }
    // One callback's worth of silence into the capture pipe, which nobody drains.
    void deliver(std::int64_t frames = 256) { c->pipe.write(nullptr, 0, frames, 0, 0, 0, 0); }
    // These ticks follow each other with almost no clock time between them. Rules that count ticks
    // move on, 60 of them standing for 2 s, while rules that read the clock stay where they are.
    void ticks(int n) {
        for (int i = 0; i < n; ++i) c->watchdog();
    }
    // The timing checks need a block taken by the analysis: 256 frames, a 5.33 ms cycle.
    void openTimingGate() { c->analysis->maxBlock = 256; }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Entry& e : c->log.entries()) out.push_back(e.text);
        return out;
    }
    // A row of the whole system: channel -1, counted unless it marks an end.
    static void expectSystemRow(const Entry& e, Fault kind, bool cleared) {
        EXPECT_EQ(e.kind, kind);
        EXPECT_EQ(e.channel, -1);
        EXPECT_EQ(e.cleared, cleared);
        // A row that marks an end is expected to be counted as well; `cleared` is what sets it
        // apart. The input stall test checks that such a row leaves the total of its kind
        // unchanged.
        EXPECT_TRUE(e.counted);
    }
    std::int64_t withText(const std::string& text) const {
        std::int64_t n = 0;
        for (const Entry& e : c->log.entries()) n += e.text == text;
        return n;
    }
    // Every source of a row at once.
    void provokeEverything() {
        // Each figure is past its limit: 300 findings for a queue that keeps 256, a 5 ms callback
        // and a 5 ms spread in a 5.33 ms cycle, and 40000 frames for a pipe of 32768.
        c->watcher.overloads = 3;
        for (int i = 0; i < 300; ++i) c->analysis->queue.push(RawFinding{});
        openTimingGate();
        c->input.maxCallback = static_cast<std::uint64_t>(5 * ticksPerMs);
        c->input.lateMin = 0;
        c->input.lateMax = static_cast<std::int64_t>(5 * ticksPerMs);
        for (int i = 0; i < 40; ++i) deliver(1000);  // a full pipe that drops
    }
};

TEST_F(Watchdog, WritesNothingForADemoRunOrOnceTheTestHasStopped) {
    struct Case {
        const char* name;
        bool demo;
        bool running;
    };
    for (const Case& k : {Case{"demo", true, true}, Case{"stopped", false, false}}) {
        SCOPED_TRACE(k.name);
        fresh();
        if (k.demo) c->demo = std::make_unique<DemoSource>();
        c->running = k.running;
        deliver();
        c->watchdog();
        provokeEverything();
        // More than the 60 silent ticks that make an input stall, so that row would show up here
        // too.
        ticks(100);
        // A demo feeds the analysis directly; only a stopped run has a stop's flush to test.
        if (!k.demo) c->flushAllHeld();
        EXPECT_TRUE(c->log.entries().empty()) << c->log.entries().front().text;
    }
}

// The counterpart of AStopWritesTheRowAtOnce: there the run is still on when the held rows are
// flushed, here `running` is already false when the episode is closed, and it ends without a row.
TEST_F(Watchdog, StoppingDropsAnOpenFellBehindEpisodeWithoutARow) {
    // 32 blocks fit into the 32768 frames and the last 8 are dropped, which opens the episode at
    // the next tick.
    for (int i = 0; i < 40; ++i) deliver(1000);
    c->watchdog();
    ASSERT_TRUE(c->behindSince.has_value());
    c->running = false;
    c->closeBehind(true);
    EXPECT_FALSE(c->behindSince.has_value());
    EXPECT_TRUE(c->log.entries().empty());
}

TEST_F(Watchdog, DeviceOverloadsOfOneTickAreOneRow) {
    struct Case {
        std::int64_t count;
        const char* text;
    };
    // A single overload leaves the count and the time out of the text.
    for (const Case& k : {Case{3, "audio thread overloaded on Unknown \u2014 3 times in the last 33 ms"},
                          Case{1, "audio thread overloaded on Unknown"},
                          Case{2, "audio thread overloaded on Unknown \u2014 2 times in the last 33 ms"}}) {
        SCOPED_TRACE(k.count);
        fresh();
        c->watcher.overloads = k.count;
        c->watcher.overloadDevice = 0xfffffff0u;  // no such device
        c->watchdog();
        ASSERT_EQ(c->log.entries().size(), 1u);
        const Entry& e = c->log.entries().front();
        EXPECT_EQ(e.text, k.text);
        expectSystemRow(e, Fault::overload, false);
        // Another one within the second is refused, and is not held for later.
        c->watcher.overloads = k.count + 1;
        ticks(2);
        EXPECT_EQ(c->log.entries().size(), 1u);
        // The refused overload was still taken from the watcher by those ticks, so it cannot turn
        // up in a later row.
        EXPECT_EQ(c->watcher.takeOverloads().count, 0);
    }
}

TEST_F(Watchdog, LostFindingsAreCountedOnceEvenWhenTheirRowIsRefused) {
    // The queue keeps 256 findings of a block; the rest is what it missed.
    for (int i = 0; i < 300; ++i) c->analysis->queue.push(RawFinding{});
    c->watcher.overloads = 1;
    c->watchdog();
    // Its own side: the overload row of the same tick does not silence it.
    EXPECT_EQ(withText("44 findings not recorded \u2014 too many at once"), 1) << testing::PrintToString(texts());
    EXPECT_EQ(c->log.entries().size(), 2u);
    // Empties the queue, so that the next 260 findings overrun it by 4 and not by all 260.
    c->analysis->queue.flush();
    for (int i = 0; i < 260; ++i) c->analysis->queue.push(RawFinding{});
    c->watchdog();
    c->watchdog();
    EXPECT_EQ(c->log.entries().size(), 2u);
    // 300 - 256 = 44 from the first round and 260 - 256 = 4 from the second. The second row was
    // refused, yet the reported count moved on, so those 4 are not announced later.
    EXPECT_EQ(c->reportedMissed, 48);
}

TEST_F(Watchdog, OwnCallbackWarnings) {
    struct Case {
        const char* name;
        bool shared;
        bool gen;
        // Frames of the output's own cycle, which its callback is measured against: 512 frames are
        // 10.67 ms, so 5 ms stays below half and 6 ms does not. With 0 there is no cycle to
        // compare with, and no row.
        std::int64_t outBuf;
        double inMs, outMs, sumMs;
        std::vector<std::string> rows;
    };
    const std::string in3 = "Quorvadel's own input callback took 3.00 ms of a 5.33 ms cycle";
    const std::string out3 = "Quorvadel's own output callback took 3.00 ms of a 5.33 ms cycle";
    // The limit is half a cycle, 2.67 ms for 256 frames, and has to be exceeded: 8/3 ms is cut to
    // 2666666 ticks and gives no row. Without a shared cycle the sum is ignored, even at 9 ms.
    const std::vector<Case> cases = {
        // One IO cycle for both: only the sum counts, however slow each side looks.
        {"shared, sum above half", true, true, 256, 4, 4, 3,
         {"Quorvadel's own callbacks took up to 3.00 ms of one 5.33 ms IO cycle (JACK allows about 90 %)"}},
        {"shared, sum below half", true, true, 256, 4, 4, 2.5, {}},
        {"input alone", false, true, 256, 3, 1, 9, {in3}},
        {"input at half", false, true, 256, 8.0 / 3, 0, 0, {}},
        {"output alone", false, true, 256, 1, 3, 9, {out3}},
        {"both", false, true, 256, 3, 3, 0, {in3, out3}},
        {"output without the generator", false, false, 256, 0, 3, 0, {}},
        {"output without a reported buffer", false, true, 0, 0, 3, 0, {}},
        {"output against its own longer buffer", false, true, 512, 0, 6,
         0, {"Quorvadel's own output callback took 6.00 ms of a 10.67 ms cycle"}},
        {"output within its own longer buffer", false, true, 512, 0, 5, 0, {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        openTimingGate();
        // A set pointer means that input and output share one IO cycle, and it switches the check
        // from the two single times to their sum.
        c->output.cycle = k.shared ? &c->cycleShare : nullptr;
        c->genRun = k.gen;
        c->reportedOut.buf = k.outBuf;
        c->input.maxCallback = static_cast<std::uint64_t>(k.inMs * ticksPerMs);
        c->output.maxCallback = static_cast<std::uint64_t>(k.outMs * ticksPerMs);
        c->cycleShare.maxSum = static_cast<std::uint64_t>(k.sumMs * ticksPerMs);
        // The first tick gives the rows; the other two must not repeat them.
        ticks(3);
        EXPECT_EQ(texts(), k.rows);
        for (const Entry& e : c->log.entries()) EXPECT_EQ(e.kind, Fault::overload);
    }
}

TEST_F(Watchdog, CallbackTimesOfEarlierUnitsOfTheRunCount) {
    openTimingGate();
    c->genRun = true;
    c->reportedOut.buf = 256;
    // The units' own maxima are left alone, so both rows can come only from what the run has kept
    // of earlier units.
    c->runMaxIn = static_cast<std::uint64_t>(3 * ticksPerMs);
    c->runMaxOut = static_cast<std::uint64_t>(4 * ticksPerMs);
    c->watchdog();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "Quorvadel's own input callback took 3.00 ms of a 5.33 ms cycle",
                           "Quorvadel's own output callback took 4.00 ms of a 5.33 ms cycle"}));
}

TEST_F(Watchdog, EachTimingWarningIsGivenOncePerRun) {
    openTimingGate();
    c->genRun = true;
    c->reportedOut.buf = 256;
    c->input.maxCallback = static_cast<std::uint64_t>(3 * ticksPerMs);
    c->output.maxCallback = static_cast<std::uint64_t>(3 * ticksPerMs);
    c->input.lateMin = 0;
    c->input.lateMax = static_cast<std::int64_t>(3 * ticksPerMs);
    // 17000 frames waiting, just over half the pipe (16384), bring in the backlog warning as the
    // fourth.
    for (int i = 0; i < 17; ++i) deliver(1000);
    c->watchdog();
    // Input callback, output callback, late IO thread and backlog: four different warnings in one
    // tick, none silencing another.
    ASSERT_EQ(c->log.entries().size(), 4u) << testing::PrintToString(texts());
    // Worse figures later in the run, and the shared-cycle form of the same warning.
    c->input.maxCallback = static_cast<std::uint64_t>(5 * ticksPerMs);
    c->output.maxCallback = static_cast<std::uint64_t>(5 * ticksPerMs);
    c->input.lateMax = static_cast<std::int64_t>(5 * ticksPerMs);
    for (int i = 0; i < 5; ++i) deliver(1000);
    ticks(3);
    // With a shared cycle the warning has another text, but it counts as already given by the two
    // single forms.
    c->output.cycle = &c->cycleShare;
    c->cycleShare.maxSum = static_cast<std::uint64_t>(5 * ticksPerMs);
    ticks(3);
    c->output.cycle = nullptr;
    EXPECT_EQ(c->log.entries().size(), 4u) << testing::PrintToString(texts());
}

TEST_F(Watchdog, LateIoThread) {
    // The minimum before a first measurement. A maximum of 9 ms beside it must not be taken for a
    // spread.
    constexpr std::int64_t none = std::numeric_limits<std::int64_t>::max();
    struct Case {
        const char* name;
        bool shared;
        std::int64_t inMin, inMax, outMin, outMax;
        std::vector<std::string> rows;
    };
    const auto ms = [](double x) { return static_cast<std::int64_t>(x * ticksPerMs); };
    const std::vector<Case> cases = {
        {"nothing measured yet", false, none, ms(9), none, ms(9), {}},
        {"a spread of half the cycle", false, ms(1), ms(1) + ms(8.0 / 3), none, 0, {}},
        {"late input thread", false, ms(1), ms(4), none, 0,
         {"the IO thread started 3.00 ms later than usual in a 5.33 ms cycle \u2014 the system, not Quorvadel (its "
          "callbacks take at most 2.00 ms)"}},
        // Lateness below zero is lateness too: the spread is what counts.
        {"spread across zero", false, -ms(1.5), ms(1.5), none, 0,
         {"the IO thread started 3.00 ms later than usual in a 5.33 ms cycle \u2014 the system, not Quorvadel (its "
          "callbacks take at most 2.00 ms)"}},
        {"shared cycle reads the output thread", true, ms(1), ms(9), ms(1), ms(2), {}},
        {"shared cycle, late output thread", true, ms(1), ms(1), ms(0), ms(4),
         {"the IO thread started 4.00 ms later than usual in a 5.33 ms cycle \u2014 the system, not Quorvadel (its "
          "callbacks take at most 2.00 ms)"}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        fresh();
        openTimingGate();
        c->output.cycle = k.shared ? &c->cycleShare : nullptr;
        c->input.lateMin = k.inMin;
        c->input.lateMax = k.inMax;
        c->output.lateMin = k.outMin;
        c->output.lateMax = k.outMax;
        // Callback times well inside their limits; the largest is the shared sum.
        c->genRun = true;
        // 1 ms and 1.5 ms are below half a cycle, as is the sum of 2 ms, so no callback warning
        // mixes with the rows expected here.
        c->input.maxCallback = static_cast<std::uint64_t>(ms(1));
        c->output.maxCallback = static_cast<std::uint64_t>(ms(1.5));
        // The text's "at most 2.00 ms" comes from this sum, in the cases without a shared cycle
        // too.
        c->cycleShare.maxSum = static_cast<std::uint64_t>(ms(2));
        ticks(2);
        EXPECT_EQ(texts(), k.rows);
    }
}

TEST_F(Watchdog, AnalysisBacklogAboveHalfThePipe) {
    openTimingGate();
    // 48 kHz gives the pipe 32768 frames; 16000 waiting is below half of it.
    for (int i = 0; i < 16; ++i) deliver(1000);
    c->watchdog();
    EXPECT_TRUE(c->log.entries().empty());
    // The run's largest backlog is kept even when it is too small for a warning: 16000 frames are
    // 333.33 ms.
    EXPECT_NEAR(c->runMaxBacklogMs, 16000 / sr * 1000, 1e-9);
    deliver(1000);
    c->watchdog();
    EXPECT_EQ(texts(), (std::vector<std::string>{
                           "the analysis is running 354 ms behind \u2014 Quorvadel is short of processor time"}));
    EXPECT_NEAR(c->runMaxBacklogMs, 17000 / sr * 1000, 1e-9);
}

TEST_F(Watchdog, InputStallAfterTwoSecondsOfTicksAndItsEnd) {
    struct Case {
        std::int64_t failed;
        std::int32_t error;
        const char* text;
    };
    // The error number matters only together with failed callbacks: -50 with none failed gives the
    // plain text. Failed callbacks without an error are put down to blocks that are too large.
    for (const Case& k :
         {Case{0, 0, "no audio from the input device for 2 s \u2014 the test is stalled"},
          Case{0, -50, "no audio from the input device for 2 s \u2014 the test is stalled"},
          Case{3, -50, "the input device returns error -50 instead of audio for 2 s \u2014 the test is stalled"},
          Case{1, 0, "the input device delivers blocks larger than the buffers for 2 s \u2014 the test is stalled"}}) {
        SCOPED_TRACE(k.text);
        fresh();
        c->input.failedCallbacks = k.failed;
        c->input.lastRenderError = k.error;
        deliver();
        c->watchdog();
        // The tick before saw a new block, so the silence starts here: 59 ticks give nothing, the
        // 60th gives the row.
        ticks(59);
        EXPECT_TRUE(c->log.entries().empty());
        // A moving analysis position does not hold the row back; the stall is judged by what
        // arrives in the pipe.
        c->analysis->pos = 4800;
        c->watchdog();
        ASSERT_EQ(texts(), std::vector<std::string>{k.text});
        expectSystemRow(c->log.entries().back(), Fault::dropout, false);
        ticks(100);
        EXPECT_EQ(c->log.entries().size(), 1u);
        c->analysis->pos = 9600;
        deliver();
        c->watchdog();
        deliver();
        c->watchdog();
        ASSERT_EQ(c->log.entries().size(), 2u);
        const Entry& back = c->log.entries().back();
        // 160 silent ticks would be over 5 s at 33 ms each, but they ran in a moment: the length
        // given is not a count of ticks.
        EXPECT_EQ(back.text, "audio back after 2s");
        expectSystemRow(back, Fault::dropout, true);
        EXPECT_EQ(back.sample, 9600);
        // Two rows but one fault: the row that ends the stall adds nothing to the total.
        EXPECT_EQ(c->log.counts()[static_cast<std::size_t>(rawValue(Fault::dropout))], 1);
    }
}

TEST_F(Watchdog, AnalysisStallCountsOnlyTicksWithInput) {
    const std::string stopped =
        "the analysis has stopped for 2 s while audio keeps arriving \u2014 the log is not up to date";
    c->analysis->blocks = 7;
    c->watchdog();
    // 59 ticks with input while `blocks` stays at 7. The single delivery after the silent stretch
    // is the 60th and brings the row, so the count was kept through the 100 ticks between.
    for (int i = 0; i < 59; ++i) {
        deliver();
        c->watchdog();
    }
    // Ticks without input neither count nor start again: that is an input stall.
    ticks(100);
    EXPECT_EQ(withText(stopped), 0);
    EXPECT_EQ(withText("no audio from the input device for 2 s \u2014 the test is stalled"), 1);
    deliver();
    c->watchdog();
    // Looked up by text, since the input stall has put rows of its own into the log.
    EXPECT_EQ(withText(stopped), 1);
    for (int i = 0; i < 100; ++i) {
        deliver();
        c->watchdog();
    }
    EXPECT_EQ(withText(stopped), 1);
    c->analysis->blocks = 8;
    c->watchdog();
    ASSERT_FALSE(c->log.entries().empty());
    const Entry& again = c->log.entries().back();
    EXPECT_EQ(again.text, "the analysis is running again after 2s");
    expectSystemRow(again, Fault::overload, true);
}

TEST_F(Watchdog, NoAnalysisStallWhileItKeepsTaking) {
    for (int i = 0; i < 200; ++i) {
        deliver();
        c->analysis->blocks = i;
        c->watchdog();
    }
    // The 51200 frames overrun the pipe, but a fell-behind row waits for about half a second
    // without new drops, and this loop is over sooner. The timing gate is closed, so the backlog
    // gives no row either.
    EXPECT_TRUE(c->log.entries().empty()) << c->log.entries().front().text;
}

// Frames dropped by a full pipe that nobody drains, 1000 at each tick.
class FellBehind : public Watchdog {
protected:
    void fill() {
        // The 768 frames left are too few for another block of 1000, and such a block is dropped
        // whole. Each later deliver(1000) therefore adds exactly 1000 lost frames.
        for (int i = 0; i < 32; ++i) deliver(1000);  // 32000 of 32768 frames stored
        c->watchdog();
        ASSERT_EQ(c->pipe.lostFrames(), 0);
    }
    void dropOver(int times, std::chrono::milliseconds apart, std::int64_t startPos) {
        c->analysis->pos = startPos;
        for (int i = 0; i < times; ++i) {
            if (i > 0) std::this_thread::sleep_for(apart);
            deliver(1000);
            c->watchdog();
            // Moved on by a second after the first drop, so that a row placed at a later drop
            // would show 144000 instead of startPos.
            c->analysis->pos = startPos + 48000;
        }
    }
    // Ticks until the row comes; none may come while the count grew less than 0.45 s ago.
    void tickUntilRow() {
        // Gives up after about 6.6 s, and a failed assertion leaves only this helper, so callers
        // check the number of rows themselves.
        for (int i = 0; i < 200 && c->log.entries().empty(); ++i) {
            // Read before the tick, as the tick may write the row. The limit of 0.45 s leaves a
            // margin below the half second.
            const double quiet = std::chrono::duration<double>(std::chrono::system_clock::now() - c->behindGrew).count();
            c->watchdog();
            if (quiet < 0.45) {
                ASSERT_TRUE(c->log.entries().empty()) << "after " << quiet << " s";
            }
            std::this_thread::sleep_for(33ms);
        }
    }
};

TEST_F(FellBehind, ABurstIsOneRowAtItsStartHalfASecondLater) {
    fill();
    // 5000 frames over 0.1 s.
    dropOver(5, 25ms, 96000);
    ASSERT_EQ(c->pipe.lostFrames(), 5000);
    tickUntilRow();
    ASSERT_EQ(c->log.entries().size(), 1u);
    const Entry& e = c->log.entries().front();
    EXPECT_EQ(e.text, "Quorvadel fell behind: 5000 frames not checked (104.17 ms) \u2014 not a fault of the link");
    expectSystemRow(e, Fault::overload, false);
    EXPECT_EQ(e.sample, 96000);
    EXPECT_FALSE(c->behindSince.has_value());
    ticks(20);
    EXPECT_EQ(c->log.entries().size(), 1u);
}

TEST_F(FellBehind, ALongerBurstSaysHowLong) {
    fill();
    // About 0.3 s from first to last drop, enough for the text to name a duration, which reads 0s
    // in whole seconds. The 0.1 s burst above gets none.
    dropOver(4, 100ms, 96000);
    tickUntilRow();
    ASSERT_EQ(c->log.entries().size(), 1u);
    EXPECT_EQ(c->log.entries().front().text,
              "Quorvadel fell behind: 4000 frames not checked (83.33 ms) over 0s \u2014 not a fault of the link");
}

TEST_F(FellBehind, AStopWritesTheRowAtOnce) {
    fill();
    dropOver(2, 10ms, 96000);
    // Dropped after the last tick: the stop counts it too.
    deliver(1000);
    // No wait for the quiet half second: the flush closes the episode itself and reads the pipe's
    // count once more, giving 2000 + 1000 frames, or 62.50 ms.
    c->flushAllHeld();
    ASSERT_EQ(c->log.entries().size(), 1u);
    EXPECT_EQ(c->log.entries().front().text,
              "Quorvadel fell behind: 3000 frames not checked (62.50 ms) \u2014 not a fault of the link");
    EXPECT_EQ(c->log.entries().front().sample, 96000);
}

}  // namespace
}  // namespace qv
