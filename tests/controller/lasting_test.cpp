// Lasting faults back to normal, candidates that age out, dead channels that
// come back together, and latency reports as one median row.
#include <gtest/gtest.h>

#include "tests/controller/rows_support.h"
#include "findings/c_format.h"

namespace qv {
namespace {

using LastingFaults = test::RowsTest;

// Confirms lasting faults with reports from this helper, or writes them straight into sticky, then
// sets the position and calls expireSticky to see when they end and how the row reads. A fault
// ends by stream time since its last report, a candidate by the number of passes without a new
// one. Findings that belong together, such as dead channels ending in one pass or latency changes
// in one drain, may become one row with channel -1. The defaults of value and extra serve the
// kinds whose test does not look at them.
RawFinding report(std::int32_t kind, std::int32_t ch, std::int64_t sample, double value = 1, double extra = 0) {
    return {.kind = kind, .channel = ch, .sample = sample, .value = value, .extra = extra};
}

TEST_F(LastingFaults, ALevelFaultEndsTwoSecondsAfterItsLastReport) {
    for (int i = 0; i < 4; ++i) push(report(kind::level, 3, 48000, 2, -20));
    drainAt(50000);
    push(report(kind::level, 3, 90000, 2, -20));
    drainAt(100000);  // the last report: last = 100000
    // Exactly 96000 samples, 2 s, is not yet enough; the fault ends one sample later. The single
    // row up to here is the fault itself.
    c->analysis->pos = 100000 + 96000;
    c->expireSticky();
    ASSERT_EQ(rows().size(), 1u);
    c->analysis->pos = 100000 + 96001;
    c->expireSticky();
    ASSERT_EQ(rows().size(), 2u);
    const Entry e = rows()[1];
    EXPECT_EQ(e.kind, Fault::level);
    EXPECT_EQ(e.channel, 3);
    // The closing row carries the position at which the end was noticed, not that of the last
    // report.
    EXPECT_EQ(e.sample, 196001);
    EXPECT_TRUE(e.cleared);
    // From the confirming report's sample to the position at the last report.
    EXPECT_EQ(e.text, "back to normal, lasted 1.1 s");
    EXPECT_TRUE(c->sticky.empty());
}

TEST_F(LastingFaults, LastedTexts) {
    struct Case {
        std::int64_t lasted;
        std::string text;
    };
    // Below 10 s the text has one decimal, so 478080 samples, 9.96 s, round to "10.0 s", while
    // exactly 10 s already takes the form without decimals. A negative span is shown as zero.
    for (const Case& k : {Case{478080, "10.0 s"}, Case{480000, "10s"}, Case{48000 * 185, "3m 05s"}, Case{-5, "0.0 s"}}) {
        c->log.clear();
        c->sticky[7004] = {Fault::level, 3, 1000, 1000 + k.lasted, 0};
        c->analysis->pos = 1000 + std::max<std::int64_t>(k.lasted, 0) + 96001;
        c->expireSticky();
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].text, "back to normal, lasted " + k.text);
    }
}

TEST_F(LastingFaults, ACandidateIsDroppedAtThe21stPass) {
    for (int i = 0; i < 3; ++i) push(report(kind::noise, 1, 1000, 40));
    drainAt(2000);
    const std::int64_t key = 6002;
    // The position stays at 2000 throughout: ageing goes by passes, not by stream time.
    for (int pass = 1; pass <= 20; ++pass) {
        c->expireSticky();
        ASSERT_EQ(c->candidates.count(key), 1u) << pass;
    }
    c->expireSticky();
    EXPECT_EQ(c->candidates.count(key), 0u);
    EXPECT_EQ(c->decay.count(key), 0u);
    // Counting starts again at 1. Had the old three survived, this report would have been the
    // fourth and made a row.
    push(report(kind::noise, 1, 3000, 40));
    drainAt(4000);
    EXPECT_EQ(c->candidates.at(key), 1);
    EXPECT_TRUE(rows().empty());
}

TEST_F(LastingFaults, NothingEndsOrAgesDuringTheGrace) {
    c->sticky[7004] = {Fault::level, 3, 0, 0, 0};
    c->candidates[6002] = 2;
    c->stickyGraceUntil = 500000;
    c->analysis->pos = 500000;
    // Thirty passes would be enough to drop the candidate, and the fault is long overdue at
    // 500000, yet neither happens up to and including the last position of the grace.
    for (int i = 0; i < 30; ++i) c->expireSticky();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(c->candidates.at(6002), 2);
    EXPECT_EQ(c->decay.count(6002), 0u);
    c->analysis->pos = 500001;
    c->expireSticky();
    EXPECT_EQ(rows().size(), 1u);
}

TEST_F(LastingFaults, DeadChannelsComingBackTogether) {
    struct Case {
        std::int64_t nch, fed;
        bool loopback;
        std::vector<std::int64_t> dead;
        std::string text, members;
    };
    // Channels are listed from 1 and in order, whatever order they went dead in. With loopback,
    // "all" is measured by the fed channels, so four of four fed is all; without it the same
    // number gets a list. The text has spaces after the commas, members has none.
    const std::vector<Case> cases = {
        {8, 8, true, {1, 0}, "2 channels (1-2) back to normal, lasted up to 3.0 s", "1-2"},
        {8, 8, true, {0, 1, 2, 3, 4, 5, 6, 7}, "all 8 channels back to normal, lasted up to 3.0 s", "all"},
        {8, 4, true, {0, 1, 2, 3}, "all 4 channels back to normal, lasted up to 3.0 s", "all"},
        {8, 4, false, {0, 2, 3, 5}, "4 channels (1, 3-4, 6) back to normal, lasted up to 3.0 s", "1,3-4,6"},
    };
    for (const Case& k : cases) {
        c->log.clear();
        setUpAnalysis(k.nch);
        c->analysis->fedChannels = k.fed;
        c->analysis->loopback = k.loopback;
        for (std::size_t i = 0; i < k.dead.size(); ++i) {
            const std::int64_t ch = k.dead[i];
            // The first channel was dead longest.
            c->sticky[Controller::stickyKey(kind::dead, ch)] = {Fault::dead, ch, 0, i == 0 ? 144000 : 96000, 0};
            c->dropMoments[ch] = 5;
        }
        // Late enough for the longest fault too, so all end in one pass. The row names the longest
        // time: 144000 samples are 3.0 s, the others lasted 2.0 s.
        c->analysis->pos = 144000 + 96001;
        c->expireSticky();
        ASSERT_EQ(rows().size(), 1u) << k.text;
        EXPECT_EQ(rows()[0].text, k.text);
        EXPECT_EQ(rows()[0].channel, -1);
        EXPECT_EQ(rows()[0].kind, Fault::dead);
        EXPECT_TRUE(rows()[0].cleared);
        EXPECT_EQ(rows()[0].members.value_or(""), k.members);
        // The end of a dead fault also removes the stored drop moment of its channel.
        EXPECT_TRUE(c->dropMoments.empty());
    }
    // One alone is a row of its channel.
    c->log.clear();
    c->sticky[Controller::stickyKey(kind::dead, 5)] = {Fault::dead, 5, 0, 48000, 0};
    c->analysis->pos = 48000 + 96001;
    c->expireSticky();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].channel, 5);
    EXPECT_EQ(rows()[0].text, "back to normal, lasted 1.0 s");
}

TEST_F(LastingFaults, LatencyReportsOfOneDrainAsOneMedianRow) {
    struct Case {
        std::int64_t measured, reports;
        double tolerance;
        std::size_t rows;
        std::string head;
    };
    // Seven of eight channels are too few for a joint row, nine of ten are enough. The changes
    // span 1.5 samples, within a tolerance of 2 but not of 0.5. A lone channel keeps the plain
    // text.
    const std::vector<Case> cases = {
        {8, 8, 2, 1, "all 8 channels: round trip moved "},
        {8, 7, 2, 7, "round trip moved "},
        {10, 9, 2, 1, "9 of 10 channels: round trip moved "},
        {8, 8, 0.5, 8, "round trip moved "},  // the changes disagree by more than the tolerance
        {1, 1, 2, 1, "round trip moved "},
    };
    for (const Case& k : cases) {
        c->log.clear();
        c->sticky.clear();
        setUpAnalysis(k.measured);
        c->analysis->latencyTolerance = k.tolerance;
        // Each channel gets a latency reading, so that it counts as measured.
        for (std::int64_t ch = 0; ch < k.measured; ++ch) c->analysis->readings[ch].latency = 1061;
        std::vector<double> changes;
        for (std::int64_t ch = 0; ch < k.reports; ++ch) {
            // Changes between 100.0 and 101.5 samples; the round trips are 1161 plus the same.
            const double d = 100.0 + 1.5 * static_cast<double>(ch) / static_cast<double>(std::max<std::int64_t>(k.reports - 1, 1));
            for (int i = 0; i < 4; ++i)
                push(report(kind::latency, static_cast<std::int32_t>(ch), 48000 + ch, 1061 + d, d));
        }
        drainAt(60000);
        ASSERT_EQ(rows().size(), k.rows) << k.head;
        // rfind with position 0 only matches at the start of the text.
        EXPECT_EQ(rows()[0].text.rfind(k.head, 0), 0u) << rows()[0].text;
        if (k.rows == 1 && k.reports > 1) {
            EXPECT_EQ(rows()[0].channel, -1);
            EXPECT_EQ(rows()[0].sample, 48000);
            // The upper middle of the sorted changes.
            const double d = 100.0 + 1.5 * static_cast<double>(k.reports / 2) / static_cast<double>(k.reports - 1);
            EXPECT_EQ(rows()[0].text, k.head + formatC("%+.2f ms (%+.1f samples), now %.2f ms", d / 48, d, (1061 + d) / 48));
            EXPECT_EQ(rows()[0].value, 1061 + d);
        }
    }
}

}  // namespace
}  // namespace qv
