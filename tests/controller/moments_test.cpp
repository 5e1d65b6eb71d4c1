// Gaps and glitches grouped into moments across channels: grouping, holding,
// heads, gap texts, the slip median, echoes and the order of moments.
#include <gtest/gtest.h>

#include "tests/controller/rows_support.h"

namespace qv {
namespace {

using test::gapAt;
using test::glitchAt;
using Moments = test::RowsTest;

// The third glitch lies 100 samples after the second but 500 after the first, and must open a
// moment of its own. Measured from the newest member instead, a run of close glitches could
// stretch one moment without end.
TEST_F(Moments, GroupingIsMeasuredFromTheGroupsFirstMember) {
    const std::int64_t s = 100000;
    push(glitchAt(0, s, GlitchHow::step, 0.3));
    push(glitchAt(1, s + 400, GlitchHow::step, 0.2));
    push(glitchAt(2, s + 500, GlitchHow::step, 0.4));
    drainAt(s + 1000);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].channel, -1);
    EXPECT_EQ(rows()[0].sample, s);
    EXPECT_EQ(rows()[0].members.value_or(""), "all");  // no channel was armed
    // Cutting at the first ": " drops the head. The text counts channels from 1, so the 0.3 pushed
    // on channel 0 reads ch 1.
    EXPECT_EQ(rows()[0].text.substr(rows()[0].text.find(": ")), ": a step, largest 0.300 on ch 1 (limit 0.050)");
    EXPECT_EQ(rows()[1].channel, 2);  // 500 after the first, though only 100 after the second
    EXPECT_EQ(rows()[1].text, "step of 0.400 between two samples (limit 0.050)");
    EXPECT_EQ(count(Fault::glitch), 2);
}

// The wait runs from the position at which the newest member was drained, 30000, not from that
// member's own sample, 10300. It is 4800 samples, a tenth of a second at 48000 Hz: at 34800 the
// moment is still held, at 34801 it is written.
TEST_F(Moments, AMomentIsHeldForATenthOfASecondAfterItsNewestMember) {
    push(gapAt(3, 10000, 96));
    drainAt(20000);
    push(gapAt(4, 10300, 96));
    // 10000 samples have passed since the first gap was drained, more than the wait, yet the
    // second still joins. A drain must therefore merge new findings before it lets old moments go.
    drainAt(30000);  // joins the held group
    c->analysis->pos = 30000 + 4800;
    c->drainFindings();
    EXPECT_TRUE(rows().empty());
    c->analysis->pos = 30000 + 4801;
    c->drainFindings();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].channel, -1);
    EXPECT_TRUE(c->held.empty());
}

// Position 100000 is far past the wait, so what keeps the glitch back is the pending dropout at
// 9000. Once moved to 10001 it no longer comes before the glitch, and the row is written although
// the dropout is still pending.
TEST_F(Moments, AnEarlierDropoutHoldsTheMomentALaterOneDoesNot) {
    c->heldDrops.push_back({.kind = kind::dropout, .channel = -1, .sample = 9000, .value = 2, .extra = 96});
    push(glitchAt(0, 10000, GlitchHow::step, 0.3));
    drainAt(10000);
    c->analysis->pos = 100000;
    c->drainFindings();
    EXPECT_TRUE(rows().empty());
    EXPECT_EQ(c->held.size(), 1u);
    c->heldDrops.front().sample = 10001;
    c->drainFindings();
    EXPECT_EQ(rows().size(), 1u);
}

// Within one channel both gaps add to the count, while a moment across channels adds one. The row
// and its snapshot stay single, and the text gives the length of one gap, 48 samples, not the 96
// of both.
TEST_F(Moments, TwoGapsOnOneChannelInOneMomentAreTwoAddsOneRow) {
    push(gapAt(2, 50000, 48));
    push(gapAt(2, 50144, 48));
    drainAt(50200);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "silent gap of 1.00 ms (48 samples)");
    EXPECT_EQ(count(Fault::gap), 2);
    EXPECT_EQ(c->pendingSnapshots.size(), 1u);
}

TEST_F(Moments, HeadsOfMomentsAcrossChannels) {
    struct Case {
        std::uint64_t mask;
        std::vector<std::int32_t> missing;
        std::string head, members;
        bool counted = true;
    };
    // One absentee is named; with two, the head lists the channels that were seen instead.
    // `missing` counts from 0, so 6 reads as ch 7. With an empty mask the two channels seen are
    // themselves the whole.
    const std::vector<Case> cases = {
        {0xFFFF, {6}, "15 of 16 channels at once (not seen on ch 7)", "1-6,8-16"},
        {0xFFFF, {6, 9}, "14 channels at once (1-6, 8-9, 11-16)", "1-6,8-9,11-16"},
        {0xFFFF, {}, "all 16 channels at once", "all"},
        {0x0, {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}, "all 2 channels at once", "all"},
    };
    for (const Case& k : cases) {
        c->log.clear();
        c->analysis->carryingMask = k.mask;
        for (std::int32_t ch = 0; ch < 16; ++ch)
            if (std::find(k.missing.begin(), k.missing.end(), ch) == k.missing.end()) push(gapAt(ch, 200000 + ch, 480));
        drainAt(200100);
        c->flushAllHeld();
        ASSERT_EQ(rows().size(), 1u) << k.head;
        EXPECT_EQ(rows()[0].text, k.head + ": silent gap of 10.00 ms (480 samples)");
        EXPECT_EQ(rows()[0].members.value_or(""), k.members);
        EXPECT_EQ(rows()[0].sample, 200000);
    }
}

TEST_F(Moments, GapTextsOfSeveralChannels) {
    struct Case {
        double a, b;
        std::string text;
    };
    // A difference of one sample still counts as one length, and the longer is given: 481 / 48 =
    // 10.02 ms. With 480 against 960 the text says "up to". The row's value is the longer gap in
    // milliseconds.
    for (const Case& k : {Case{480, 481, "all 2 channels at once: silent gap of 10.02 ms (481 samples)"},
                          Case{480, 960, "all 2 channels at once: silent gap of up to 20.00 ms (960 samples)"}}) {
        c->log.clear();
        push(gapAt(0, 300000, k.a));
        push(gapAt(1, 300010, k.b));
        drainAt(300100);
        c->flushAllHeld();
        ASSERT_EQ(rows().size(), 1u);
        EXPECT_EQ(rows()[0].text, k.text);
        EXPECT_DOUBLE_EQ(rows()[0].value, k.b / 48.0);
    }
}

// With an even number of slips the upper of the two middle ones is taken: -3, -2, 2, 3 gives +2,
// not the mean.
TEST_F(Moments, SlipsGiveTheirMedianAndOnlySlipsCount) {
    push(glitchAt(0, 400000, GlitchHow::slip, 0.9, -3));
    push(glitchAt(1, 400000, GlitchHow::slip, 0.8, -2));
    push(glitchAt(2, 400001, GlitchHow::slip, 0.7, 2));
    push(glitchAt(3, 400001, GlitchHow::slip, 0.6, 3));
    drainAt(400100);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text,
              "all 4 channels at once: the stream slipped +2.0 samples \u2014 the tones' phase moved at once");

    // A step's aux is its place in the buffer, never a slip.
    c->log.clear();
    // The three slips sort to -3, -2, 2 and the middle is -2. Were the step's 300 taken in, the
    // four would give +2, so the sign shows that it was left out, although its channel is still a
    // member.
    push(glitchAt(0, 500000, GlitchHow::slip, 0.9, -3));
    push(glitchAt(1, 500000, GlitchHow::slip, 0.8, -2));
    push(glitchAt(2, 500001, GlitchHow::slip, 0.7, 2));
    push(glitchAt(3, 500001, GlitchHow::step, 0.6, 300));
    drainAt(500100);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text,
              "all 4 channels at once: the stream slipped -2.0 samples \u2014 the tones' phase moved at once");
}

TEST_F(Moments, EchoesOfAnOutputSkip) {
    c->analysis->ring.skipEnv(60300 / c->analysis->ring.bucket());
    c->echoes.push_back({.from = 59000, .to = 60000, .tc = "12:00:00:01", .base = 58000});
    // A one-channel echo of three glitches: one row, for the first, at exactly `to`.
    push(glitchAt(5, 60000, GlitchHow::step, 0.3));
    // These two lie past the window but belong to the moment that began inside it, so they are
    // echoes too. The row keeps the 0.300 of the first, not the largest, 0.500.
    push(glitchAt(5, 60100, GlitchHow::step, 0.5));
    push(glitchAt(5, 60200, GlitchHow::step, 0.4));
    drainAt(60300);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text,
              "step of 0.300 between two samples (limit 0.050) \u2014 the output skip at 12:00:00:01 coming back");
    EXPECT_FALSE(rows()[0].counted);
    EXPECT_EQ(count(Fault::glitch), 0);
    EXPECT_TRUE(c->pendingSnapshots.empty());
    EXPECT_EQ(c->analysis->ring.env(5, 60000 / c->analysis->ring.bucket()).flags, 0u);

    // Across channels: the full detail, then the skip; the window stays open.
    c->log.clear();
    push(gapAt(1, 59000, 96));
    push(gapAt(2, 59005, 96));
    drainAt(59100);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "all 2 channels at once: silent gap of 2.00 ms (96 samples) \u2014 the output skip at "
                              "12:00:00:01 coming back");
    EXPECT_EQ(count(Fault::gap), 0);
    EXPECT_EQ(c->echoes.size(), 1u);

    // One sample after the window: a fault of its own.
    c->log.clear();
    push(glitchAt(5, 60001, GlitchHow::step, 0.3));
    drainAt(60100);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_TRUE(rows()[0].counted);
    EXPECT_EQ(count(Fault::glitch), 1);
}

TEST_F(Moments, GlitchBeforeGapAtTheSameSample) {
    // Pushed in the opposite order to the rows expected, so arrival order cannot produce the
    // result.
    push(gapAt(0, 70000, 96));
    push(glitchAt(1, 70000, GlitchHow::step, 0.3));
    drainAt(70100);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 2u);
    EXPECT_EQ(rows()[0].kind, Fault::glitch);
    EXPECT_EQ(rows()[1].kind, Fault::gap);
}

TEST_F(Moments, StrongestFindingPerChannel) {
    c->analysis->ring.skipEnv(80200 / c->analysis->ring.bucket());
    // Channel 0 keeps its 0.6 at 80100 and gives up the 0.2 at 80000; channel 1 keeps 80050. The
    // row takes the smaller of the kept samples, but its value, its text and the snapshot's
    // channel come from the 0.6.
    push(glitchAt(0, 80000, GlitchHow::step, 0.2));
    push(glitchAt(0, 80100, GlitchHow::step, 0.6));
    push(glitchAt(1, 80050, GlitchHow::step, 0.5));
    push(glitchAt(2, 80010, GlitchHow::step, -1));  // no size: not seen
    drainAt(80200);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].sample, 80050);  // the earliest kept finding, not the earliest finding
    EXPECT_DOUBLE_EQ(rows()[0].value, 0.6);
    EXPECT_EQ(rows()[0].members.value_or(""), "all");
    EXPECT_EQ(rows()[0].text, "all 2 channels at once: a step, largest 0.600 on ch 1 (limit 0.050)");
    ASSERT_EQ(c->pendingSnapshots.size(), 1u);
    EXPECT_EQ(c->pendingSnapshots[0].channel, 0);
    const std::int64_t bucket = c->analysis->ring.bucket();
    EXPECT_EQ(c->analysis->ring.env(0, 80050 / bucket).flags, 1u << rawValue(Fault::glitch));
    EXPECT_EQ(c->analysis->ring.env(1, 80050 / bucket).flags, 1u << rawValue(Fault::glitch));
    EXPECT_EQ(c->analysis->ring.env(2, 80050 / bucket).flags, 0u);
}

TEST_F(Moments, OneChannelTexts) {
    struct Case {
        RawFinding f;
        std::string text;
    };
    // The size against its limit picks the wording of a jump: 0.25 over 0.1 is a jump of the
    // waveform, 0.05 under 0.1 a jump of the phase. A `how` that is none of the named kinds, 7
    // here, falls back to the step text.
    const std::vector<Case> cases = {
        {glitchAt(0, 0, GlitchHow::jump, 0.25, 0, 0.1), "the waveform jumped 0.250 off the tone (limit 0.100)"},
        {glitchAt(0, 0, GlitchHow::jump, 0.05, 0, 0.1), "the tone's phase jumped (samples up to 0.050 off)"},
        {glitchAt(0, 0, GlitchHow::slip, 0.5, -1.5),
         "the stream slipped -1.5 samples \u2014 the tone's phase moved at once (timed to within 1/12 s)"},
        {glitchAt(0, 0, GlitchHow::step, 0.123, 0, 0.05), "step of 0.123 between two samples (limit 0.050)"},
        {{.kind = kind::glitch, .value = 0.2, .extra = 0.1, .how = 7}, "step of 0.200 between two samples (limit 0.100)"},
    };
    for (const Case& k : cases) EXPECT_EQ(Controller::glitchText(k.f), k.text);
}

}  // namespace
}  // namespace qv
