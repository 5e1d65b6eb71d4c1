/*
 * Checks the fault table, the helpers of Entry and above all the bookkeeping of Log. An add either
 * makes a row with the next serial or folds into an earlier one, and rows, counters, serials and
 * snapshots each follow rules of their own: trimming drops rows but no counts, and clearing may
 * keep the serials running. Counters are indexed by the raw fault value and channels from 0, while
 * texts show channels from 1.
 */
#include "findings/fault.h"
#include "findings/log.h"

#include <gtest/gtest.h>

#include <limits>

namespace qv {
namespace {

const Date at = Date(std::chrono::seconds(1706700000));

TEST(Fault, TableAndRawValues) {
    ASSERT_EQ(allFaults.size(), 15u);
    // A fault's raw value is its place in the table, and the counters checked further down are
    // indexed by it, so reordering the table would shift them all.
    for (int i = 0; i < faultCount; ++i) {
        EXPECT_EQ(rawValue(allFaults[static_cast<std::size_t>(i)]), i);
        // Codes are padded with spaces to four characters, as in "DC  ", so that they line up in a
        // column.
        EXPECT_EQ(shortCode(allFaults[static_cast<std::size_t>(i)]).size(), 4u);
        EXPECT_EQ(faultFromRaw(i), allFaults[static_cast<std::size_t>(i)]);
    }
    EXPECT_FALSE(faultFromRaw(-1));
    EXPECT_FALSE(faultFromRaw(15));
    EXPECT_EQ(name(Fault::gap), "Signal gap");
    EXPECT_EQ(shortCode(Fault::dc), "DC  ");
    EXPECT_EQ(colour(Fault::glitch), "warn");
    EXPECT_EQ(textColour(Fault::polarity), "purpleUi");
    // The text colour is always the …Ui variant of the mark colour.
    for (const Fault f : allFaults) EXPECT_EQ(std::string(colour(f)) + "Ui", textColour(f));
}

TEST(Entry, Helpers) {
    Entry e{1, Fault::gap, 0, 96000, at, 0, "x"};
    EXPECT_DOUBLE_EQ(e.time(48000), 2.0);
    // A rate of zero or NaN gives time 0 instead of infinity or NaN.
    EXPECT_EQ(e.time(0), 0);
    EXPECT_EQ(e.time(std::numeric_limits<double>::quiet_NaN()), 0);
    EXPECT_DOUBLE_EQ(e.elapsed(at - std::chrono::milliseconds(1500)), 1.5);
    // An entry from before the start has a negative elapsed time here; it is csvRow that stops at
    // zero.
    EXPECT_DOUBLE_EQ(e.elapsed(at + std::chrono::seconds(2)), -2.0);
    struct Case { std::int64_t channel; std::optional<std::string> members; const char* want; };
    // Channel numbers are shown from 1 and padded to two characters, so 0 gives " 1" and 11 gives
    // "12". The member list is used only when the channel is negative: channel 8 with "1-2" still
    // gives " 9".
    for (const Case& c : {Case{0, {}, " 1"}, Case{11, {}, "12"}, Case{-1, {}, "all"}, Case{-1, "1-4,7", "1-4,7"},
                          Case{8, "1-2", " 9"}}) {
        e.channel = c.channel;
        e.members = c.members;
        EXPECT_EQ(e.channelText(), c.want);
    }
}

struct Counted {
    int changes = 0;
    Log log;
    // The callback holds the address of this object, so a Counted must stay where it was made; a
    // copy would go on counting into the first one.
    Counted() { log.onChange = [this] { ++changes; }; }
};

TEST(Log, QuietWindowStaysAnchoredAtTheLastRow) {
    Counted c;
    Log& log = c.log;
    struct Step { std::int64_t sample; bool added; };
    // Anchor at 0: 30000 folds, 47999 folds, 48000 is a new row (new anchor),
    // 60000 folds into it, 40000 lies before the anchor and is a row.
    for (const Step s : {Step{0, true}, Step{30000, false}, Step{47999, false}, Step{48000, true},
                         Step{60000, false}, Step{40000, true}}) {
        EXPECT_EQ(log.add(Fault::glitch, 2, s.sample, 48000, at, "g", {.quiet = 48000}), s.added) << s.sample;
    }
    EXPECT_EQ(log.entries().size(), 3u);
    // Folded glitches still count; the channel counter only counts rows.
    EXPECT_EQ(log.counts()[3], 6);
    EXPECT_EQ(log.perChannel()[2], 3);
    // Folded glitches report a change as well, because they raise a counter: six adds, six
    // changes.
    EXPECT_EQ(c.changes, 6);
}

TEST(Log, FoldedRepeatsOfOtherKindsCountNothing) {
    Counted c;
    c.log.add(Fault::dead, 0, 0, 48000, at, "d", {.quiet = 100});
    EXPECT_FALSE(c.log.add(Fault::dead, 0, 10, 48000, at, "d", {.quiet = 100}));
    // A glitch on the same channel is not held back by the quiet window of the dead channel, since
    // each kind has its own. With counted off, neither this row nor its repeat raises the glitch
    // counter.
    EXPECT_TRUE(c.log.add(Fault::glitch, 0, 10, 48000, at, "g", {.quiet = 100, .counted = false}));
    EXPECT_FALSE(c.log.add(Fault::glitch, 0, 11, 48000, at, "g", {.quiet = 100, .counted = false}));
    EXPECT_EQ(c.log.counts()[2], 1);
    EXPECT_EQ(c.log.counts()[3], 0);
    EXPECT_EQ(c.changes, 4);
}

TEST(Log, KeysKeepSidesAndSystemRowsApart) {
    Log log;
    EXPECT_TRUE(log.add(Fault::gap, 0, 0, 48000, at, "a", {.quiet = 1000}));
    // The same kind on the same channel at nearly the same sample is still a row, because the side
    // is part of the key. Channel -1 has its own window too.
    EXPECT_TRUE(log.add(Fault::gap, 0, 5, 48000, at, "b", {.quiet = 1000, .side = 1}));
    EXPECT_TRUE(log.add(Fault::gap, -1, 5, 48000, at, "c", {.quiet = 1000}));
    EXPECT_FALSE(log.add(Fault::gap, -1, 6, 48000, at, "d", {.quiet = 1000}));
    EXPECT_FALSE(log.add(Fault::gap, 0, 6, 48000, at, "e", {.quiet = 1000, .side = 1}));
    // Without a quiet window nothing folds.
    EXPECT_TRUE(log.add(Fault::gap, 0, 1, 48000, at, "f"));
    EXPECT_EQ(log.entries().size(), 4u);
}

TEST(Log, CountingOfClearedNotCountedAndManyChannelRows) {
    Log log;
    log.add(Fault::dead, 1, 0, 48000, at, "x", {.cleared = true});
    log.add(Fault::level, 1, 0, 48000, at, "x", {.counted = false});
    EXPECT_EQ(log.total(), 0);
    // Both rows were given serials although neither is counted.
    EXPECT_EQ(log.lastSerial(), 2);

    log.add(Fault::gap, -1, 0, 48000, at, "m", {.members = std::vector<std::int64_t>{3, 4, 5, 9}});
    log.add(Fault::gap, -1, 0, 48000, at, "m", {.members = std::vector<std::int64_t>{0, 200, 0}, .allMembers = true});
    log.add(Fault::gap, -1, 0, 48000, at, "m", {.members = std::vector<std::int64_t>{7}});
    const auto& e = log.entries();
    // Members 3, 4, 5 and 9 are shown from 1, with neighbours joined into a range. With allMembers
    // the text is "all" whatever the list holds, and a list of one leaves no member text and adds
    // nothing to that channel's counter.
    EXPECT_EQ(e[2].members, "4-6,10");
    EXPECT_EQ(e[3].members, "all");
    EXPECT_FALSE(e[4].members);
    EXPECT_EQ(log.counts()[1], 3);
    EXPECT_EQ(log.streamCounts()[1], 2);
    // A member listed twice counts twice; one out of range is skipped.
    EXPECT_EQ(log.perChannel()[0], 2);
    EXPECT_EQ(log.perChannel()[3], 1);
    EXPECT_EQ(log.perChannel()[7], 0);
    EXPECT_EQ(log.total(), 3);
    EXPECT_EQ(log.seriousTotal(), 3);
    // Adds five clips on channel 2 without making a row. The serious total stays at 3, because
    // clips are not serious.
    log.countOnly(Fault::clip, 5, 2, true);
    EXPECT_EQ(log.total(), 8);
    EXPECT_EQ(log.seriousTotal(), 3);
    EXPECT_EQ(log.streamCounts()[4], 5);
    EXPECT_EQ(log.perChannel()[2], 5);
}

TEST(Log, CountOnlyIgnoresEmptyCounts) {
    Counted c;
    c.log.countOnly(Fault::gap, 0, 0);
    // A negative count is ignored like zero: it lowers nothing and reports no change.
    c.log.countOnly(Fault::gap, -3, 0);
    EXPECT_EQ(c.changes, 0);
    EXPECT_EQ(c.log.total(), 0);
}

TEST(Log, RowCapDropsTheOldestAndSerialsKeepRising) {
    Log log;
    for (int i = 0; i < 20001; ++i) log.add(Fault::clip, 0, i, 48000, at, "c");
    ASSERT_EQ(log.entries().size(), 20000u);
    // The row with serial 1 has made room for the newest. Samples start at 0 and serials at 1, so
    // serial 2 holds sample 1. The counter keeps the dropped row.
    EXPECT_EQ(log.entries().front().serial, 2);
    EXPECT_EQ(log.lastSerial(), 20001);
    EXPECT_FALSE(log.entry(1));
    EXPECT_EQ(log.entry(2)->sample, 1);
    EXPECT_EQ(log.counts()[4], 20001);
    log.setMaxRows(10);
    EXPECT_EQ(log.entries().size(), 10u);
    // A lower limit trims at once: the last ten of 20001 serials begin at 19992.
    EXPECT_EQ(log.entries().front().serial, 19992);
}

TEST(Log, ClearKeepsOrRestartsSerials) {
    Counted c;
    Log& log = c.log;
    log.add(Fault::gap, 0, 0, 48000, at, "a", {.quiet = 100});
    log.add(Fault::gap, 0, 1000, 48000, at, "b");
    log.clear(true);
    // An emptied log reports 0 as its last serial even while the counter is kept; the next row
    // still gets 3.
    EXPECT_EQ(log.lastSerial(), 0);
    EXPECT_EQ(log.total(), 0);
    // The quiet table is forgotten too.
    EXPECT_TRUE(log.add(Fault::gap, 0, 1, 48000, at, "c", {.quiet = 100}));
    EXPECT_EQ(log.lastSerial(), 3);
    log.clear();
    log.add(Fault::gap, 0, 0, 48000, at, "d");
    EXPECT_EQ(log.lastSerial(), 1);
    // Four adds and two clears: clearing reports a change too.
    EXPECT_EQ(c.changes, 6);
}

TEST(Log, SnapshotsAndWideOverviews) {
    Counted c;
    Log& log = c.log;
    Snapshot snap{0, 48000, 100, 150, {0.1f, 0.2f}};
    log.add(Fault::glitch, 0, 150, 48000, at, "g", {.snapshot = std::make_shared<const Snapshot>(snap)});
    log.add(Fault::clip, 0, 200, 48000, at, "c");
    // Lists the serials of rows that have a snapshot and still want a wide overview. The clip came
    // without one, so it joins only when setSnapshot supplies it; serial 99 does not exist and is
    // ignored.
    EXPECT_EQ(log.wideWanted, (std::vector<std::int64_t>{1}));
    const int before = c.changes;
    log.setSnapshot(2, snap);
    log.setSnapshot(99, snap);
    EXPECT_EQ(log.wideWanted, (std::vector<std::int64_t>{1, 2}));
    log.setWide(1, {-1.f}, {1.f}, 50, 480);
    ASSERT_TRUE(log.entry(1)->snapshot);
    EXPECT_EQ(log.entry(1)->snapshot->wideBucket, 480);
    EXPECT_EQ(log.entry(1)->snapshot->wideLo, std::vector<float>{-1.f});
    // Neither setSnapshot nor setWide calls onChange, so a view that follows it does not hear of
    // them.
    EXPECT_EQ(c.changes, before);

    // A row without a snapshot, and a dropped row, stay as they are.
    log.add(Fault::gap, 0, 300, 48000, at, "n");
    log.setWide(3, {-1.f}, {1.f}, 50, 480);
    EXPECT_FALSE(log.entry(3)->snapshot);
    log.setMaxRows(1);
    // Only serial 3 is left by now. An overview may arrive after its row was trimmed, and must
    // then be dropped quietly.
    log.setWide(1, {}, {}, 0, 9);
    EXPECT_FALSE(log.entry(1));
}

// A row's snapshot is shared by every copy of the row. The wide overview
// arrives as a new shared record: whoever holds the old one (a view showing
// it, a copied list of rows) keeps it exactly as it was.
TEST(Log, SnapshotsSharedAndReplacedOnWrite) {
    Log log;
    const Snapshot snap{3, 48000, 100, 150, {0.1f, 0.2f, 0.3f}};
    log.add(Fault::glitch, 3, 150, 48000, at, "g", {.snapshot = std::make_shared<const Snapshot>(snap)});
    const Entry copy = log.entries().front();
    const std::shared_ptr<const Snapshot> shown = log.entry(1)->snapshot;
    ASSERT_TRUE(shown);
    // Copying a row copies the pointer, not the samples.
    EXPECT_EQ(copy.snapshot.get(), shown.get());

    log.setWide(1, {-1.f, -2.f}, {1.f, 2.f}, 50, 480);
    // This refers into the record the log holds now, so it must not be used after the setSnapshot
    // below replaces that record.
    const Snapshot& now = *log.entry(1)->snapshot;
    EXPECT_NE(&now, shown.get());
    EXPECT_EQ(now.wideLo, (std::vector<float>{-1.f, -2.f}));
    EXPECT_EQ(now.wideHi, (std::vector<float>{1.f, 2.f}));
    EXPECT_EQ(now.wideStart, 50);
    EXPECT_EQ(now.wideBucket, 480);
    EXPECT_EQ(now.data, snap.data);
    EXPECT_EQ(now.channel, 3);
    EXPECT_EQ(now.eventAt, 150);
    // The old record is untouched.
    EXPECT_EQ(shown->wideBucket, 0);
    EXPECT_TRUE(shown->wideLo.empty());
    EXPECT_EQ(copy.snapshot.get(), shown.get());

    // A snapshot set later is a record of its own, as well.
    log.setSnapshot(1, Snapshot{3, 48000, 0, 10, {0.5f}});
    EXPECT_EQ(log.entry(1)->snapshot->eventAt, 10);
    EXPECT_EQ(shown->eventAt, 150);
}

// Look-up of every serial around what the log keeps, after trims, a clear
// that keeps the counter and one that restarts it.
TEST(Log, EntryFindsExactlyTheKeptSerials) {
    Log log;
    log.setMaxRows(50);
    // Rows whose sample names the serial they should get.
    const auto addRows = [&](std::int64_t first, std::int64_t n) {
        for (std::int64_t s = first; s < first + n; ++s) log.add(Fault::clip, 0, 10 * s, 48000, at, "c");
    };
    const auto check = [&](std::int64_t lo, std::int64_t hi) {
        // Goes past both ends of what can be kept, so serials just outside the range are tried as
        // well. A range such as 1 to 0 means that nothing may be found.
        for (std::int64_t s = -2; s <= 200; ++s) {
            const Entry* e = log.entry(s);
            if (s >= lo && s <= hi) {
                ASSERT_TRUE(e) << s;
                EXPECT_EQ(e->serial, s);
                EXPECT_EQ(e->sample, 10 * s);
            } else {
                EXPECT_FALSE(e) << s;
            }
        }
        // The extreme values would overflow a plain subtraction from the first kept serial, so the
        // look-up has to cope with them.
        EXPECT_FALSE(log.entry(INT64_MAX));
        EXPECT_FALSE(log.entry(INT64_MIN));
    };
    addRows(1, 120);
    // 120 rows with room for 50 leave 71 to 120.
    check(71, 120);
    log.clear(true);
    check(1, 0);
    // After the clear that keeps the counter, the first row is 121, not 1, so a look-up must not
    // take a serial for a position.
    addRows(121, 30);
    check(121, 150);
    log.setMaxRows(1);
    check(150, 150);
    log.clear();
    log.setMaxRows(50);
    addRows(1, 3);
    check(1, 3);
}

} // namespace
} // namespace qv
