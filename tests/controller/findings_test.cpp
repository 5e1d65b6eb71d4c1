// Raw findings to rows: the routes, the confirmation of lasting faults, the
// counts without rows, the snapshot budget, the CSV row and the dates.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <chrono>
#include <fstream>
#include <sstream>

#include "tests/controller/rows_support.h"

namespace qv {
namespace {

using test::RowsTest;

using FindingsToRows = RowsTest;

// Puts raw findings in the controller's queue with push, has drainAt process them at a chosen
// stream position, and checks what comes of them: rows, counters, snapshot requests, ring flags or
// lines in the log file. Lasting faults gather in candidates and move to sticky once confirmed, so
// a single report gives them no row. Dead channels and gaps wait in held first, which is why some
// tests flush or move the position on. A finding's own sample and the position at which it is
// drained are separate numbers, and the checks depend on which of the two is used.
TEST_F(FindingsToRows, LastingFaultIsConfirmedAtTheFourthReportAndKeptAliveAfter) {
    const RawFinding level{.kind = kind::level, .channel = 2, .sample = 1000, .value = 1.5, .extra = -20};
    for (int i = 0; i < 3; ++i) push(level);
    drainAt(2000);
    EXPECT_TRUE(rows().empty());
    // Three reports in one drain count as three, one short of a row. The keys in these tests fit
    // kind * 1000 + channel + 1, so channel 2 gives 7003.
    EXPECT_EQ(c->candidates.at(7003), 3);

    push(level);
    drainAt(3000);
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, Fault::level);
    EXPECT_EQ(rows()[0].channel, 2);
    EXPECT_EQ(rows()[0].text, "+1.50 dB against the reference of -20.0 dBFS");
    EXPECT_EQ(c->candidates.count(7003), 0u);
    // The fault dates from the sample in its report, 1000, not from the position 3000 at which it
    // was confirmed.
    EXPECT_EQ(c->sticky.at(7003).since, 1000);

    push(level);
    drainAt(9000);
    EXPECT_EQ(rows().size(), 1u);
    // A further report adds no row but moves last to the drain position, even though its own
    // sample is still 1000.
    EXPECT_EQ(c->sticky.at(7003).last, 9000);
    EXPECT_EQ(c->sticky.at(7003).since, 1000);
}

TEST_F(FindingsToRows, TextsOfRowsAndLastingFaults) {
    struct Case {
        RawFinding f;
        std::string text;
    };
    const Limits limits = c->analysis->requestedLimits();
    // What value and extra mean depends on the kind. For latency both are samples: 1061 / 48 gives
    // 22.10 ms and 48 / 48 gives +1.00 ms. For routing the value is a channel counted from zero,
    // so 4 prints as 5. For bits, 0 and -1 both print as no grid.
    const std::vector<Case> cases = {
        {{.kind = kind::dropout, .channel = -1, .sample = 100, .value = 1, .extra = -480},
         "input: timestamp went back by 480 frames \u2014 the device restarted its clock"},
        {{.kind = kind::glitch, .channel = 1, .sample = 100, .value = 0.2, .extra = -1}, "buffer repeated verbatim"},
        {{.kind = kind::clip, .channel = 0, .sample = 100, .value = 0.99999}, "hit 0 dBFS (1.0000)"},
        {{.kind = kind::bits, .channel = 3, .sample = 100, .value = 16, .extra = 24},
         "quantised to 16 bit, other channels 24 bit"},
        {{.kind = kind::bits, .channel = 4, .sample = 100, .value = 0, .extra = -1},
         "quantised to no grid, other channels no grid"},
        {{.kind = kind::noise, .channel = 5, .sample = 100, .value = 41.26}, "signal to noise 41.3 dB (limit " + std::to_string(static_cast<int>(limits.snrMin)) + " dB)"},
        {{.kind = kind::routing, .channel = 6, .sample = 100, .value = 4}, "carries the tone of channel 5"},
        {{.kind = kind::drift, .channel = 7, .sample = 100, .value = -312.04}, "-312.0 ppm against the generator (limit " + std::to_string(static_cast<int>(limits.ppmMax)) + " ppm)"},
        {{.kind = kind::dc, .channel = 8, .sample = 100, .value = -34.0, .extra = 0.02},
         "DC offset +0.02000 (-34.0 dBFS)"},
        {{.kind = kind::latency, .channel = 9, .sample = 100, .value = 1061, .extra = 48},
         "round trip moved +1.00 ms (+48.0 samples), now 22.10 ms"},
        {{.kind = kind::polarity, .channel = 10, .sample = 100}, "pulse arrives inverted"},
    };
    for (const Case& k : cases) {
        c->log.clear();
        c->sticky.clear();
        c->candidates.clear();
        // The cast relies on raw kind numbers being the same as the Fault values.
        const bool lasting = sticky(static_cast<Fault>(k.f.kind));
        // A lasting kind needs four reports for its row, the others get theirs from the first.
        for (int i = 0; i < (lasting ? 4 : 1); ++i) push(k.f);
        drainAt(1000);
        ASSERT_EQ(rows().size(), 1u) << k.text;
        EXPECT_EQ(rows()[0].text, k.text);
        EXPECT_EQ(rows()[0].channel, k.f.channel);
    }
}

TEST_F(FindingsToRows, DeadChannelGoesToTheHeldDeadWithTheTextOfWhenItFell) {
    c->runStartPos = 0;
    for (int i = 0; i < 4; ++i) push({.kind = kind::dead, .channel = 3, .sample = 96000, .value = -150});
    // 240000 - 96000 is 144000 samples, the 3 s that the text names as the delay of the
    // confirmation.
    drainAt(240000);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, Fault::dead);
    EXPECT_EQ(rows()[0].text.find("signal fell away (\u2212\u221e dBFS) \u2014 confirmed 3 s later") != std::string::npos,
              true)
        << rows()[0].text;

    c->log.clear();
    // The run now starts at the very sample of the report, which turns the text from "fell away"
    // into "from the start". Channel 4 is used because sticky is not cleared here.
    c->runStartPos = 96000;
    for (int i = 0; i < 4; ++i) push({.kind = kind::dead, .channel = 4, .sample = 96000, .value = -61.6});
    drainAt(250000);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_NE(rows()[0].text.find("no signal from the start (-62 dBFS)"), std::string::npos) << rows()[0].text;
}

TEST_F(FindingsToRows, DropMomentMarkers) {
    // An extra of -2 makes a dead finding a mere marker of the moment a channel dropped: one is
    // enough, and it brings no row. A marker for the whole stream, channel -1, is ignored.
    push({.kind = kind::dead, .channel = -1, .sample = 500, .extra = -2});
    drainAt(1000);
    EXPECT_TRUE(c->dropMoments.empty());
    EXPECT_TRUE(rows().empty());

    c->dropSnapshots[5] = std::make_shared<Snapshot>();
    push({.kind = kind::dead, .channel = 5, .sample = 48000, .extra = -2});
    drainAt(50000);
    EXPECT_EQ(c->dropMoments.at(5), 48000);
    EXPECT_EQ(c->dropSnapshots.count(5), 0u);  // a new moment drops the old snapshot
    // An empty snapshot stands in again, to show that a marker 0.4 s after the stored moment keeps
    // both the moment and its snapshot.
    c->dropSnapshots[5] = std::make_shared<Snapshot>();
    push({.kind = kind::dead, .channel = 5, .sample = 48000 + 19200, .extra = -2});  // 0.4 s later
    drainAt(70000);
    EXPECT_EQ(c->dropMoments.at(5), 48000);
    EXPECT_EQ(c->dropSnapshots.count(5), 1u);
    push({.kind = kind::dead, .channel = 5, .sample = 48000 + 48000, .extra = -2});  // a second later
    drainAt(100000);
    EXPECT_EQ(c->dropMoments.at(5), 96000);

    // A gap on the channel cancels its moment before it is held.
    c->dropSnapshots[5] = std::make_shared<Snapshot>();
    push(test::gapAt(5, 100000, 96));
    drainAt(100100);
    EXPECT_EQ(c->dropMoments.count(5), 0u);
    EXPECT_EQ(c->dropSnapshots.count(5), 0u);
    EXPECT_EQ(c->held.size(), 1u);
    EXPECT_TRUE(rows().empty());
}

TEST_F(FindingsToRows, SurplusGlitchesAreCountedWithoutRows) {
    // Two channels report surplus glitches at the same sample, so they count once for the stream
    // with the larger number: 5, not 3 + 5 = 8. Neither channel's own counter moves.
    push(test::glitchAt(1, 5000, GlitchHow::more, 3));
    push(test::glitchAt(4, 5000, GlitchHow::more, 5));
    drainAt(6000);
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(count(Fault::glitch), 5);
    EXPECT_EQ(c->log.streamCounts()[rawValue(Fault::glitch)], 5);
    EXPECT_EQ(c->log.perChannel()[1], 0);
    EXPECT_EQ(c->log.perChannel()[4], 0);

    // One channel alone is charged to that channel. The fraction is cut off, not rounded: 3.7
    // counts as 3, and the total goes from 5 to 8.
    push(test::glitchAt(1, 9000, GlitchHow::more, 3.7));
    drainAt(10000);
    EXPECT_EQ(count(Fault::glitch), 8);
    EXPECT_EQ(c->log.perChannel()[1], 3);
    EXPECT_EQ(c->log.streamCounts()[rawValue(Fault::glitch)], 5);
}

TEST_F(FindingsToRows, RepeatsWithinTheQuietTime) {
    push({.kind = kind::clip, .channel = 0, .sample = 10000, .value = 1});
    drainAt(11000);
    // Half a second after the first clip the repeat gets no row and is not counted either.
    push({.kind = kind::clip, .channel = 0, .sample = 10000 + 24000, .value = 1});
    drainAt(40000);
    EXPECT_EQ(rows().size(), 1u);
    EXPECT_EQ(count(Fault::clip), 1);

    push({.kind = kind::glitch, .channel = 2, .sample = 50000, .value = 0.1, .extra = -1});
    // 4799 samples is one short of 0.1 s. This repeat gets no row but is counted, unlike the clip,
    // so the two rows are one clip and one glitch.
    push({.kind = kind::glitch, .channel = 2, .sample = 50000 + 4799, .value = 0.1, .extra = -1});
    drainAt(60000);
    EXPECT_EQ(rows().size(), 2u);
    EXPECT_EQ(count(Fault::glitch), 2);
    // A snapshot for each accepted row of a snapshot kind, none for the repeat.
    EXPECT_EQ(c->pendingSnapshots.size(), 2u);
}

TEST_F(FindingsToRows, SnapshotBudgetOfAThousand) {
    // The budget counts upwards: the first row takes the last place and brings it to 1000, the
    // second still gets its row but no snapshot.
    c->snapshotBudget = 999;
    push({.kind = kind::clip, .channel = -1, .sample = 10000, .value = 1});
    push({.kind = kind::clip, .channel = 3, .sample = 100000, .value = 1});
    drainAt(200000);
    EXPECT_EQ(rows().size(), 2u);
    ASSERT_EQ(c->pendingSnapshots.size(), 1u);
    EXPECT_EQ(c->pendingSnapshots[0].channel, 0);  // a whole-stream row asks for channel 0
    EXPECT_EQ(c->pendingSnapshots[0].serial, rows()[0].serial);
    EXPECT_EQ(c->snapshotBudget, 1000);
}

TEST_F(FindingsToRows, RowsAreMarkedInTheRing) {
    const std::int64_t bucket = c->analysis->ring.bucket();
    c->analysis->ring.skipEnv(1);
    push({.kind = kind::clip, .channel = 3, .sample = 0, .value = 1});
    drainAt(100);
    // Sample 0 falls in bucket 0. The row sets the bit of its fault there, on its own channel
    // only.
    EXPECT_EQ(c->analysis->ring.env(3, 0).flags, 1u << rawValue(Fault::clip));
    EXPECT_EQ(c->analysis->ring.env(2, 0).flags, 0u);
    EXPECT_GT(bucket, 0);
}

TEST_F(FindingsToRows, UnknownKindsAreIgnoredAndAnEmptyDrainStillFlushes) {
    push({.kind = 20, .channel = 0, .sample = 10});
    push({.kind = -1, .channel = 0, .sample = 10});
    push(test::gapAt(1, 1000, 96));
    drainAt(2000);
    EXPECT_TRUE(rows().empty());
    // The gap was held at 2000. At 4801 samples past that drain it is due, and a drain without new
    // findings must still let it out.
    c->analysis->pos = 2000 + 4801;
    c->drainFindings();  // nothing queued
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].kind, Fault::gap);
}

TEST_F(FindingsToRows, DemoDatesFollowTheStreamTime) {
    c->demo = std::make_unique<DemoSource>();
    // 96000 samples at 48 kHz are 2 s after startTime, whatever the wall clock says.
    const Date d = c->date(96000);
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(d - c->startTime).count(), 2000);
    c->demo.reset();
    // Without an anchor the same holds for a device run.
    EXPECT_EQ(std::chrono::duration_cast<std::chrono::milliseconds>(c->date(48000) - c->startTime).count(), 1000);
}

// Reads the whole file into one string; a file that cannot be opened gives an empty one.
std::string readAll(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST_F(FindingsToRows, WriteLogDecidesWhetherRowsReachTheFile) {
    for (const bool on : {true, false}) {
        c->settings.setWriteLog(on);
        c->log.clear();
        // Moves the envelope up to 6 s so that the bucket of the row exists. Subtracting envPos
        // makes this a step of zero in the second pass.
        c->analysis->ring.skipEnv(48000 * 6 / c->analysis->ring.bucket() - c->analysis->ring.envPos());
        c->logFile.open({"test"});
        ASSERT_TRUE(c->logFile.isOpen()) << c->logFile.failure().value_or("");
        const std::string path = *c->logFile.path();
        // The second pass uses 5 s instead of 3 s, so its clip is not taken for a repeat of the
        // first.
        push({.kind = kind::clip, .channel = 6, .sample = 48000 * (on ? 3 : 5), .value = 1});
        drainAt(48000 * 6);
        // Closed before reading, so that buffered lines are in the file.
        c->logFile.close();
        ASSERT_EQ(rows().size(), 1u);
        // The row and its mark in the ring appear with either setting; only the line in the file
        // depends on it.
        EXPECT_EQ(c->analysis->ring.env(6, rows()[0].sample / c->analysis->ring.bucket()).flags,
                  1u << rawValue(Fault::clip));
        const std::string text = readAll(path);
        EXPECT_EQ(text.find("hit 0 dBFS") != std::string::npos, on) << text;
        std::remove(path.c_str());
    }
}

}  // namespace
}  // namespace qv
