// Input dropouts and output skips held, paired and written; echo windows;
// dead channels grouped into one row. The analysis is set up but fed by hand.
#include <gtest/gtest.h>

#include <regex>

#include "audio/demo_source.h"
#include "tests/controller/rows_support.h"
#include "findings/c_format.h"

namespace qv {
namespace {

// It has to match the hostPerSec of 1e9 that prepare() sets: callback times are stored in host
// ticks and turned back into milliseconds for the row text.
constexpr double tick = 1e6;  // host ticks of a millisecond (nanosecond clock)
const std::string dash = "\u2014";

// The loss is given twice: `value` in milliseconds at 48 kHz and `extra` in frames, so 480 frames
// give 10.0 and 480. `aux` is the time the input callback before the gap took, in host ticks.
// Channel -1 stands for the whole device.
RawFinding dropoutAt(std::int64_t sample, double frames, double auxMs = 0.5) {
    return {.kind = kind::dropout, .channel = -1, .sample = sample, .value = frames / 48.0, .extra = frames,
            .aux = auxMs * tick};
}

RawFinding deadAt(std::int32_t ch, std::int64_t sample) {
    return {.kind = kind::dead, .channel = ch, .sample = sample, .value = -150, .extra = 0};
}

// `tookMs` is the output callback's own time, `cycleMs` the measured time of the whole cycle. A
// cycle of 0 means none was measured, and a paired row then judges by the input and output times
// added up.
HeldSkip skipAt(std::int64_t sample, std::int64_t frames, double tookMs = 0.5, double cycleMs = 0) {
    return {sample, frames, static_cast<std::uint64_t>(tookMs * tick), static_cast<std::uint64_t>(cycleMs * tick)};
}

// The tests compare the pointer, not the content, to see which channel's snapshot a row took; only
// the channel and the position need to be plausible.
std::shared_ptr<const Snapshot> snap(std::int64_t ch, std::int64_t at) {
    Snapshot s{};
    s.channel = ch;
    s.sr = 48000;
    s.start = at - 100;
    s.eventAt = at;
    return std::make_shared<const Snapshot>(std::move(s));
}

const std::string fellAway = "signal fell away (\u2212\u221e dBFS) " + dash + " confirmed 3 s later";

// No audio runs here. A test puts findings in, sets the analysis position by hand and calls the
// flush functions itself, so every waiting time can be checked to the exact frame: still held at
// the limit, written one frame later.
class Drops : public test::RowsTest {
protected:
    // On a whole second, so the position within the second picks the timecode's frame.
    static constexpr std::int64_t epoch = 1'700'000'000;

    // The base class has to go first, since prepare() writes into the analysis and the controller.
    void SetUp() override {
        RowsTest::SetUp();
        prepare();
    }
    // Tests that call setUpAnalysis() for another channel count call this again afterwards, so
    // that the clock rate, block size and one-device setting hold for that analysis too.
    void prepare() {
        c->analysis->hostPerSec = 1e9;
        c->analysis->maxBlock = 128;  // allowance 2 × 128 + 240 = 496 frames
        c->analysis->sameDevice = true;
        c->startTime = Date(std::chrono::seconds(epoch));
        c->settings.setWriteLog(false);
    }
    // The analysis at `pos`, its envelope filled up to there so marks land.
    void at(std::int64_t pos) {
        c->analysis->pos = pos;
        Ring& ring = c->analysis->ring;
        // The envelope is only ever moved forward. A position in a bucket already reached leaves
        // it as it is, together with the marks set there.
        const std::int64_t index = pos / ring.bucket();
        if (index > ring.envPos()) ring.skipEnv(index - ring.envPos());
    }
    // Dropouts reach the held list the way the analysis hands them over.
    void dropouts(std::vector<RawFinding> list, std::int64_t pos) {
        // The position is set before the drain, because draining is the moment a finding arrives,
        // and dead channels count their wait from that position. The list is pushed in the order
        // given, which lets a test deliver findings out of order.
        for (const RawFinding& d : list) push(d);
        c->analysis->queue.flush();
        at(pos);
        c->drainFindings();
    }
    // The watchdog's part: a drained skip is held and expects its echo.
    void skip(const HeldSkip& s) {
        // The two steps are separate because the echo window does not depend on the skip staying
        // held: it is still there after the skip has been paired or written.
        c->heldSkips.push_back(s);
        c->expectEcho(s.sample, s.frames);
    }
    // A fresh log, and no channel known dead yet.
    void fresh() {
        c->log.clear();
        // Tests that let the same channel die again in a later case need this; clearing the log
        // alone leaves the controller's record of dead channels in place.
        c->sticky.clear();
        c->candidates.clear();
    }
    // Four reports confirm a dead channel.
    void dead(const std::vector<std::pair<std::int32_t, std::int64_t>>& list, std::int64_t pos) {
        // All reports of a channel carry the same sample, so the confirmed finding keeps the
        // moment the signal fell away. `pos` is when the confirmation arrives, and the group's
        // wait runs from there.
        for (const auto& [ch, sample] : list)
            for (int i = 0; i < Controller::confirmations; ++i) push(deadAt(ch, sample));
        c->analysis->queue.flush();
        at(pos);
        c->drainFindings();
    }
    std::vector<std::string> texts() const {
        std::vector<std::string> out;
        for (const Entry& e : rows()) out.push_back(e.text);
        return out;
    }
    std::uint16_t flags(std::int64_t ch, std::int64_t sample) const {
        // Marks are kept per envelope bucket, not per sample, so two positions can be told apart
        // only when they lie in different buckets.
        return c->analysis->ring.env(ch, sample / c->analysis->ring.bucket()).flags;
    }
};

// The times of 0.50 ms are the defaults of dropoutAt() and skipAt(). Together they make 1.0 ms,
// below half a block of 128 frames (1.33 ms), which is why the system gets the blame.
const std::string pairedText = "in and out: 480 frames (10.00 ms) neither captured nor played " + dash +
                               " the system did not run the IO thread in time (in the cycle before Quorvadel took "
                               "0.50 ms in, 0.50 ms out)";
const std::string inputText = "input: 480 frames not delivered (10.00 ms); Quorvadel's input callback before it took 0.50 ms";
// This wording fits only skips of less than a second whose callback was not slow; the other
// reasons have their own test below.
std::string outputText(std::int64_t frames, const std::string& ms) {
    return "output: " + std::to_string(frames) + " frames (" + ms + " ms) left the interface without data from "
           "Quorvadel " + dash + " the system did not call it in time (its callback before took 0.50 ms)";
}

TEST_F(Drops, ADropoutPairsWithASkipOfTheSameSizeAndMomentOnOneDevice) {
    struct Case {
        const char* name;
        bool sameDevice;
        std::int64_t offset, frames;
        std::vector<std::string> rows;
    };
    // Two limits are tried from both sides. The moments may be 496 frames apart in either
    // direction, so 496 and -496 pair and 497 does not. The sizes may differ by 2 frames, so
    // against 480 the skips of 478 and 482 pair and 483 does not.
    const std::vector<Case> cases = {
        {"a frame more, 100 later", true, 100, 481, {pairedText}},
        {"two frames fewer at the edge", true, 496, 478, {pairedText}},
        {"drained late, before the dropout", true, -496, 482, {pairedText}},
        {"just too late", true, 497, 480, {inputText, outputText(480, "10.00")}},
        {"three frames off", true, 100, 483, {inputText, outputText(483, "10.06")}},  // 10.0625 to even
        {"four frames off", true, 100, 484, {inputText, outputText(484, "10.08")}},
        {"two devices", false, 100, 481, {inputText, outputText(481, "10.02")}},
    };
    std::int64_t s = 480000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        c->log.clear();
        c->analysis->sameDevice = k.sameDevice;
        // The skip is held before the dropout arrives, so pairing must work whichever of the two
        // lies earlier on the time line.
        skip(skipAt(s + k.offset, k.frames));
        dropouts({dropoutAt(s, 480)}, s + 600);
        c->flushDrops(false);
        if (k.rows.size() == 1) {
            // Pairing waits for nothing.
            EXPECT_EQ(texts(), k.rows);
            // The paired row takes position and length from the dropout. With a skip of 481 frames
            // at s + 100 it still stands at s and says 10.0 ms, not 10.02.
            EXPECT_EQ(rows()[0].sample, s);
            EXPECT_DOUBLE_EQ(rows()[0].value, 10.0);
            EXPECT_EQ(count(Fault::dropout), 1);
        } else {
            EXPECT_TRUE(rows().empty());
            // Both sides are now older than the 7200 frames an unpaired finding waits: the dropout
            // by its age of 8000, the latest skip, at s + 497, by 7503.
            at(s + 8000);
            c->flushDrops(false);
            EXPECT_EQ(texts(), k.rows);
            ASSERT_EQ(rows().size(), 2u);
            EXPECT_EQ(rows()[1].sample, s + k.offset);
            EXPECT_DOUBLE_EQ(rows()[1].value, static_cast<double>(k.frames) / 48.0);
            EXPECT_EQ(count(Fault::dropout), 2);
        }
        EXPECT_TRUE(c->heldDrops.empty());
        EXPECT_TRUE(c->heldSkips.empty());
        // Ten seconds further on, so that nothing left from this case, such as its echo window,
        // lies near the next one.
        s += 480000;
    }
}

// The cause depends on whether the callbacks used more than half a block. The measured cycle
// decides where there is one, otherwise the sum of both callbacks; the block is the larger of the
// analysis's and the run's.
TEST_F(Drops, ThePairedRowNamesWhoseTimingFailed) {
    struct Case {
        double inMs, tookMs, cycleMs;
        std::int64_t runBlock;
        std::string cause;
    };
    const std::string slow = "Quorvadel's own callbacks were too slow";
    const std::string late = "the system did not run the IO thread in time";
    // Half a block of 128 frames is 1.33 ms; of 512 frames 5.33 ms.
    const std::vector<Case> cases = {
        {0.5, 0.5, 0, 0, late},
        {1.0, 0.5, 0, 0, slow},   // in + out = 1.5 ms
        {0.1, 0.1, 2.0, 0, slow}, // the measured cycle counts, not the sum
        {1.0, 1.0, 1.0, 0, late},
        {1.0, 0.5, 0, 512, late}, // the run's larger block
    };
    std::int64_t s = 480000;
    for (const Case& k : cases) {
        c->log.clear();
        c->runBlock = k.runBlock;
        skip(skipAt(s + 100, 480, k.tookMs, k.cycleMs));
        dropouts({dropoutAt(s, 480, k.inMs)}, s + 600);
        c->flushDrops(false);
        ASSERT_EQ(rows().size(), 1u);
        // The brackets give each callback's own time even where the cycle decided: the third case
        // blames the callbacks for a cycle of 2.0 ms and still prints 0.10 ms in and 0.10 ms out.
        const std::string expected = "in and out: 480 frames (10.00 ms) neither captured nor played " + dash + " " +
                                     k.cause + formatC(" (in the cycle before Quorvadel took %.2f ms in, %.2f ms out)",
                                                       k.inMs, k.tookMs);
        EXPECT_EQ(rows()[0].text, expected);
        s += 480000;
    }
    // With blocks of 512 the allowance is 2 × 512 + 240 frames.
    c->log.clear();
    // runBlock is still 512 from the last case. The distance of 1264 frames is exactly the
    // allowance; with blocks of 128 it would end at 496 and the two would stay apart.
    skip(skipAt(s + 1264, 480));
    dropouts({dropoutAt(s, 480)}, s + 1300);
    c->flushDrops(false);
    EXPECT_EQ(texts(), std::vector<std::string>{pairedText});
}

TEST_F(Drops, OfTwoCandidateSkipsTheEarlierHeldPairs) {
    const std::int64_t s = 480000;
    // The first skip held lies 50 frames from the dropout, the second only 10. The different
    // callback times show which one was taken: 0.30 ms out means that holding order decides, not
    // distance or position.
    skip(skipAt(s + 50, 480, 0.3));
    skip(skipAt(s - 10, 480, 0.7));
    dropouts({dropoutAt(s, 480)}, s + 600);
    c->flushDrops(false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NE(rows()[0].text.find("0.50 ms in, 0.30 ms out"), std::string::npos) << rows()[0].text;
    ASSERT_EQ(c->heldSkips.size(), 1u);
    // The skip left over is not lost with the pairing. It becomes an output row of its own,
    // written after the paired row although it lies 10 frames before it.
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].sample, s - 10);
    EXPECT_NE(rows()[1].text.find("its callback before took 0.70 ms"), std::string::npos) << rows()[1].text;
}

TEST_F(Drops, TheEarliestDropoutClaimsASkipBothWouldFit) {
    const std::int64_t s = 480000;
    // Both dropouts are within 496 frames of this skip, at distances of 50 and 250. The earlier
    // one gets it although it is farther away and arrived last; its 0.50 ms in the text tells it
    // from the other's 0.20 ms.
    skip(skipAt(s + 250, 480));
    // Arrived out of order: the later one first.
    dropouts({dropoutAt(s + 200, 480, 0.2), dropoutAt(s, 480)}, s + 600);
    c->flushDrops(false);
    ASSERT_EQ(texts(), std::vector<std::string>{pairedText});
    EXPECT_EQ(rows()[0].sample, s);
    // The dropout without a partner stays held: it is only 400 frames old, so a skip of its own
    // could still arrive.
    ASSERT_EQ(c->heldDrops.size(), 1u);
    EXPECT_EQ(c->heldDrops[0].sample, s + 200);
}

TEST_F(Drops, ThePairedSkipsEchoIsNamedByTheDropoutsTime) {
    // 39.6 ms into a second is timecode frame 0 at 25 fps; 41.7 ms is frame 1.
    const std::int64_t s = 480000 + 1900;
    // The skip lies 2000 frames into the second (41.7 ms) and the dropout 1900 (39.6 ms), on
    // either side of the frame border at 40 ms. So the timecode shows whose time the window
    // carries.
    skip(skipAt(s + 100, 481));
    ASSERT_EQ(c->echoes.size(), 1u);
    EXPECT_TRUE(c->echoes[0].tc.ends_with(":01")) << c->echoes[0].tc;
    const std::string skipTc = c->echoes[0].tc;
    dropouts({dropoutAt(s, 480)}, s + 600);
    c->flushDrops(false);
    ASSERT_EQ(c->echoes.size(), 1u);  // pairing keeps the window
    const std::string tc = c->echoes[0].tc;
    EXPECT_TRUE(tc.ends_with(":00")) << tc;
    // The first eight characters are hours, minutes and seconds: only the frame may change when
    // the window is renamed.
    EXPECT_EQ(tc.substr(0, 8), skipTc.substr(0, 8));

    // The hole arrives within the window (no latency reported: right away).
    push(test::gapAt(3, s + 300, 480));
    c->analysis->queue.flush();
    at(s + 1000);
    c->drainFindings();
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].text, "silent gap of 10.00 ms (480 samples) " + dash + " the output skip at " + tc + " coming back");
    EXPECT_FALSE(rows()[1].counted);
    EXPECT_EQ(count(Fault::gap), 0);
}

TEST_F(Drops, UnpairedFindingsWaitLongerWhenTheyAreLong) {
    struct Case {
        bool isSkip;
        std::int64_t frames, wait;
    };
    // The wait runs from the finding's own sample, not from its arrival at s + 10. It is 0.15 s,
    // and a full second more once the loss is longer than 12000 frames.
    const std::vector<Case> cases = {
        {false, 480, 7200},            // 10 ms: 0.15 s
        {false, 12000, 7200},          // exactly a quarter second is not longer
        {false, 14400, 7200 + 48000},  // 0.3 s: 1.15 s
        {true, 481, 7200},
        {true, 48000, 7200 + 48000},
    };
    std::int64_t s = 480000;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.frames);
        c->log.clear();
        if (k.isSkip) {
            skip(skipAt(s, k.frames));
            at(s + 10);
        } else {
            dropouts({dropoutAt(s, static_cast<double>(k.frames))}, s + 10);
        }
        // At exactly the waiting time the finding is still held; one frame more lets it go.
        at(s + k.wait);
        c->flushDrops(false);
        EXPECT_TRUE(rows().empty());
        EXPECT_EQ(c->heldDrops.size() + c->heldSkips.size(), 1u);
        at(s + k.wait + 1);
        c->flushDrops(false);
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].sample, s);
        EXPECT_TRUE(c->heldDrops.empty() && c->heldSkips.empty());
        s += 480000;
    }
}

TEST_F(Drops, RowsNearAFormatChangeSayWhyAndAreNotCounted) {
    struct Case {
        std::int64_t formatAt;  // relative to the findings
        bool none, near;        // none: the run's "no change" mark
    };
    // The limit is 2 s (96000 frames) before or after the change, and the limit itself is already
    // outside.
    const std::vector<Case> cases = {
        {-95999, false, true}, {95999, false, true}, {-96000, false, false}, {96000, false, false}, {0, true, false}};
    // At the same moment and one frame apart in size, the two findings would become one row on a
    // single device. Two devices keep both texts visible.
    c->analysis->sameDevice = false;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.formatAt);
        c->log.clear();
        // So early in the run, a "no change" mark of 0 would look like a format change 0.6 s ago
        // and excuse the rows.
        const std::int64_t s = 28800;  // 0.6 s into the run
        // The mark lies far enough back to be near no finding, yet the distance from it to any
        // position here still fits into 64 bits.
        c->lastFormatAt = k.none ? -(std::int64_t{1} << 62) : s + k.formatAt;
        dropouts({dropoutAt(s, 480)}, s + 10);
        skip(skipAt(s, 481));
        c->flushAllHeld();
        ASSERT_EQ(rows().size(), 2u);
        if (k.near) {
            EXPECT_EQ(texts(), (std::vector<std::string>{
                                   "input: 480 frames (10.00 ms) not delivered while the device changed its format",
                                   "output: 481 frames (10.02 ms) not played while the device changed its format"}));
            EXPECT_FALSE(rows()[0].counted);
            EXPECT_FALSE(rows()[1].counted);
            EXPECT_EQ(count(Fault::dropout), 0);
        } else {
            EXPECT_EQ(texts(), (std::vector<std::string>{inputText, outputText(481, "10.02")}));
            EXPECT_EQ(count(Fault::dropout), 2);
        }
    }
}

// The length is looked at first: from 48000 frames on, the stream counts as restarted, even with a
// callback of 50 ms. Below that, half a block (1.33 ms) decides. A slow row prints the time that
// went over it, callback or cycle; a late row prints the callback's own time.
TEST_F(Drops, TheOutputRowGivesTheLikelyReason) {
    struct Case {
        std::int64_t frames;
        double tookMs, cycleMs;
        std::string text;
    };
    const std::string head = " left the interface without data from Quorvadel " + dash;
    const std::vector<Case> cases = {
        {48000, 50, 50, "output: 48000 frames (1000.00 ms)" + head + " the output stream stopped and restarted"},
        {47999, 0.2, 0, "output: 47999 frames (999.98 ms)" + head +
                            " the system did not call it in time (its callback before took 0.20 ms)"},
        {481, 2.0, 0, "output: 481 frames (10.02 ms)" + head +
                          " Quorvadel's own callbacks were too slow (2.00 ms in the cycle before)"},
        {481, 0.2, 1.5, "output: 481 frames (10.02 ms)" + head +
                            " Quorvadel's own callbacks were too slow (1.50 ms in the cycle before)"},
        {481, 1.2, 0.1, "output: 481 frames (10.02 ms)" + head +
                            " the system did not call it in time (its callback before took 1.20 ms)"},
    };
    std::int64_t s = 480000;
    for (const Case& k : cases) {
        c->log.clear();
        skip(skipAt(s, k.frames, k.tookMs, k.cycleMs));
        c->flushAllHeld();
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].text, k.text);
        EXPECT_DOUBLE_EQ(rows()[0].value, static_cast<double>(k.frames) / 48.0);
        s += 480000;
    }
}

TEST_F(Drops, ADemoRunsInputRowHasNoCallbackTime) {
    // The finding carries its 0.5 ms all the same; the row leaves them out because a demo source
    // is present when it is written. The source therefore has to stay until after the flush.
    c->demo = std::make_unique<DemoSource>();
    dropouts({dropoutAt(480000, 480)}, 480010);
    c->flushAllHeld();
    c->demo.reset();
    EXPECT_EQ(texts(), std::vector<std::string>{"input: 480 frames not delivered (10.00 ms)"});
}

TEST_F(Drops, AWrittenRowMarksEveryLaneAndAsksForASnapshotARefusedOneDoesNot) {
    const std::int64_t s = 480000;
    // The second lies inside the input row's quiet time of 480 frames.
    dropouts({dropoutAt(s, 480), dropoutAt(s + 400, 96)}, s + 500);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    // The row belongs to no single channel, so the first, a middle and the last lane must all bear
    // the mark. The refused dropout at s + 400 leaves none.
    for (std::int64_t ch : {0, 7, 15}) {
        EXPECT_EQ(flags(ch, s), 1u << rawValue(Fault::dropout));
        EXPECT_EQ(flags(ch, s + 400), 0u);
    }
    ASSERT_EQ(c->pendingSnapshots.size(), 1u);
    // The serial ties the later snapshot to its row. A row for the whole device asks for channel
    // 0.
    const SnapshotRequest& r = c->pendingSnapshots[0];
    EXPECT_EQ(r.serial, c->log.lastSerial());
    EXPECT_EQ(r.channel, 0);
    EXPECT_EQ(r.sample, s);
    EXPECT_DOUBLE_EQ(r.ms, 10.0);
    EXPECT_EQ(r.kind, Fault::dropout);
    EXPECT_EQ(c->snapshotBudget, 1);

    // At the budget's end rows are still written, without requests.
    c->snapshotBudget = 999;
    skip(skipAt(s + 48000, 481));
    skip(skipAt(s + 96000, 481));
    c->flushAllHeld();
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_EQ(c->pendingSnapshots.size(), 2u);
    EXPECT_EQ(c->snapshotBudget, 1000);
}

TEST_F(Drops, ForceWritesEverythingHeldHoweverYoung) {
    const std::int64_t s = 480000;
    dead({{2, s}}, s + 10);
    dropouts({dropoutAt(s, 480)}, s + 10);
    // At 2000 frames from the dropout the skip is outside the allowance, so three findings make
    // three rows.
    skip(skipAt(s + 2000, 481));
    c->flushDrops(false);
    c->flushDead(false);
    EXPECT_TRUE(rows().empty());
    c->flushAllHeld();
    EXPECT_EQ(rows().size(), 3u);
    EXPECT_TRUE(c->heldDrops.empty());
    EXPECT_TRUE(c->heldSkips.empty());
    EXPECT_TRUE(c->heldDead.empty());
    EXPECT_EQ(c->echoes.size(), 1u);  // windows outlive a stop
}

TEST_F(Drops, AnEchoWindowSpansTheRoundTripAndCloses5sAfterItsEnd) {
    // All four latencies add up to the round trip: 100 + 20 + 50 + 30 = 200 frames.
    c->reportedIn = {.dev = 100, .stream = 20};
    c->reportedOut = {.dev = 50, .stream = 30};
    const std::int64_t s = 480000;
    at(s);
    c->expectEcho(s, 481);
    ASSERT_EQ(c->echoes.size(), 1u);
    // Round trip 200, margin 2 × 128 + 240, and two more blocks behind the hole.
    EXPECT_EQ(c->echoes[0].from, s + 200 - 496);
    // For a skip of 481 frames the window runs from s - 296 to s + 1433. It opens before the skip
    // itself, because the margin is larger than the round trip.
    EXPECT_EQ(c->echoes[0].to, s + 200 + 481 + 496 + 256);
    EXPECT_EQ(c->echoes[0].base, s);
    const std::int64_t to = c->echoes[0].to;
    // Old windows are removed when a new one is expected, not by time passing. At exactly 5 s
    // (240000 frames) after its end the first one stays; the call one frame later drops it. The
    // second ends 529 frames after the first and is kept.
    at(to + 240000);
    c->expectEcho(s + 1000, 10);
    EXPECT_EQ(c->echoes.size(), 2u);
    at(to + 240001);
    c->expectEcho(s + 2000, 10);
    ASSERT_EQ(c->echoes.size(), 2u);
    EXPECT_EQ(c->echoes[0].base, s + 1000);
    EXPECT_EQ(c->echoes[1].base, s + 2000);
}

TEST_F(Drops, ChannelsThatDiedTogetherAreOneRow) {
    struct Case {
        std::int64_t nch, fed;
        bool loopback;
        std::vector<std::int32_t> channels;
        std::string head, members;
    };
    // "All" is measured against the channels that can carry a signal: with the loopback these are
    // the ones fed by the generator, so 5 of 8 can be all. Without it the full channel count
    // applies, and the same five are listed by number.
    const std::vector<Case> cases = {
        {8, 8, true, {0, 1, 2, 3, 4, 5, 6, 7}, "all 8 channels at once", "all"},
        {8, 8, true, {0, 1, 2, 4, 6}, "5 channels at once (1-3, 5, 7)", "1-3,5,7"},
        {8, 5, true, {0, 1, 2, 3, 4}, "all 5 channels at once", "all"},  // five carry the generator
        {8, 5, false, {0, 1, 2, 3, 4}, "5 channels at once (1-5)", "1-5"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        // Each case uses the same sample s, so it needs an envelope without the marks of the case
        // before; otherwise the check that other lanes are unmarked would fail.
        setUpAnalysis(k.nch);
        prepare();
        fresh();
        c->analysis->fedChannels = k.fed;
        c->analysis->loopback = k.loopback;
        const std::int64_t s = 480000;
        const auto lowest = snap(k.channels[0], s);
        // The lowest channel's snapshot is put second, so that taking simply the first of the list
        // would show.
        c->dropSnapshots = {{k.channels[1], snap(k.channels[1], s)}, {k.channels[0], lowest}};
        // The highest channel first and earliest, 0.01 s apart: the row takes the
        // earliest sample and the lowest channel's snapshot.
        std::vector<std::pair<std::int32_t, std::int64_t>> list;
        // With eight channels, channel 8 falls silent at s and channel 1 at s + 3360, which is
        // still close enough for one group and before the arrival at s + 5000.
        for (std::size_t i = 0; i < k.channels.size(); ++i)
            list.emplace_back(k.channels[k.channels.size() - 1 - i], s + 480 * static_cast<std::int64_t>(i));
        dead(list, s + 5000);
        at(s + 5000 + 7200);
        c->flushDead(false);
        EXPECT_TRUE(rows().empty());
        at(s + 5000 + 7201);
        c->flushDead(false);
        ASSERT_EQ(rows().size(), 1u);
        // The local copy keeps the reference below valid for the rest of the case.
        const std::vector<Entry> written = rows();
        const Entry& e = written[0];
        EXPECT_EQ(e.kind, Fault::dead);
        EXPECT_EQ(e.channel, -1);
        EXPECT_EQ(e.sample, s);
        EXPECT_EQ(e.text, k.head + ": " + fellAway);
        EXPECT_EQ(e.members.value_or(""), k.members);
        EXPECT_EQ(e.snapshot, lowest);
        EXPECT_DOUBLE_EQ(e.value, -150);
        // Each member's lane is marked at the row's sample, not at its own: the lowest channel
        // died last but has its mark at s. Lanes outside the group stay clean.
        for (std::int32_t ch = 0; ch < k.nch; ++ch) {
            const bool member = std::find(k.channels.begin(), k.channels.end(), ch) != k.channels.end();
            EXPECT_EQ(flags(ch, s), member ? 1u << rawValue(Fault::dead) : 0u) << ch;
        }
        EXPECT_TRUE(c->heldDead.empty());
    }
}

TEST_F(Drops, DeadGroupsAreMeasuredFromTheirFirstAndWaitForTheirNewest) {
    setUpAnalysis(8);
    prepare();
    const std::int64_t s = 480000;
    // 0, 0.09 and 0.18 s: the third is 0.09 s after the second but 0.18 s after the first.
    dead({{0, s}}, s + 6000);
    dead({{1, s + 4320}}, s + 9000);  // joins the first group, which now waits for it
    // The wait of the first arrival is over here, but channel 2 of the group came at s + 9000, so
    // the row has to wait until after s + 16200.
    at(s + 6000 + 7201);
    c->flushDead(false);
    EXPECT_TRUE(rows().empty());
    dead({{2, s + 8640}}, s + 14000);
    at(s + 9000 + 7201);
    c->flushDead(false);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "2 channels at once (1-2): " + fellAway);
    EXPECT_EQ(rows()[0].sample, s);
    // The third channel came at s + 14000 and is due only after s + 21200. Written alone, it keeps
    // its channel number and the plain text, with no member list.
    ASSERT_EQ(c->heldDead.size(), 1u);  // the second group arrived later
    at(s + 14000 + 7201);
    c->flushDead(false);
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[1].channel, 2);
    EXPECT_EQ(rows()[1].sample, s + 8640);
    EXPECT_EQ(rows()[1].text, fellAway);
    EXPECT_EQ(rows()[1].members, std::nullopt);
    EXPECT_EQ(flags(2, s + 8640), 1u << rawValue(Fault::dead));
}

TEST_F(Drops, AChannelGoneBeforeTheLogWasClearedIsWrittenNow) {
    setUpAnalysis(8);
    prepare();
    // 0.52 s into a second: timecode frame 13 at 25 fps.
    const std::int64_t s = 480000 + 25000;
    const std::regex still("still no signal \u2014 gone since \\d\\d:\\d\\d:\\d\\d:13, before the log was cleared");
    struct Case {
        std::int64_t clearedAt;
        std::vector<std::int32_t> channels;
        bool before;
    };
    // Only a signal lost before the clearing counts as such: at s + 1 it was, at s exactly it was
    // not, and -1 means the log was never cleared. The last case puts the same text behind a
    // group's head.
    const std::vector<Case> cases = {
        {s + 1, {3}, true}, {s, {3}, false}, {-1, {3}, false}, {s + 1, {0, 1, 2, 3, 4, 5, 6, 7}, true}};
    std::int64_t now = 600000;
    for (const Case& k : cases) {
        fresh();
        c->clearedAtPos = k.clearedAt;
        // A snapshot is on offer in every case, so a row without one has turned it down.
        c->dropSnapshots = {{k.channels[0], snap(k.channels[0], s)}};
        std::vector<std::pair<std::int32_t, std::int64_t>> list;
        for (std::int32_t ch : k.channels) list.emplace_back(ch, s);
        dead(list, now);
        c->flushAllHeld();
        ASSERT_EQ(rows().size(), 1u);
        const std::vector<Entry> written = rows();
        const Entry& e = written[0];
        const bool group = k.channels.size() > 1;
        // Without the group's head the text can be checked the same way for one channel and for
        // eight.
        const std::string text = group ? e.text.substr(std::string("all 8 channels at once: ").size()) : e.text;
        if (group) {
            EXPECT_TRUE(e.text.starts_with("all 8 channels at once: ")) << e.text;
        }
        if (k.before) {
            EXPECT_TRUE(std::regex_match(text, still)) << text;
            // The moment of the loss belongs to the cleared log, so the row stands at the position
            // where the finding was drained and tells the old time only in its text.
            EXPECT_EQ(e.sample, now);
            EXPECT_EQ(e.snapshot, nullptr);
        } else {
            EXPECT_EQ(text, fellAway);
            EXPECT_EQ(e.sample, s);
            EXPECT_NE(e.snapshot, nullptr);
        }
        EXPECT_TRUE(e.counted);
        now += 48000;
    }
}

}  // namespace
}  // namespace qv
