// Whole-stream jumps: the shift measured from the tones' phases in the
// ring's raw samples, and the phrases that the moment's row is made of.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <numbers>

#include "tests/controller/rows_support.h"

namespace qv {
namespace {

using test::glitchAt;

constexpr std::int64_t t0 = 10000;
constexpr std::int64_t written = 20000;
const std::string blame = " \u2014 below Quorvadel: the driver, the USB or the interface, not the cable";

class StreamJumps : public test::RowsTest {
protected:
    void SetUp() override {
        RowsTest::SetUp();
        setUpAnalysis(8);
        c->analysis->carryingMask = 0xFF;
    }
    // Each channel's tone, read at position `at(u)` for sample u; `gain(ch, u)` scales it.
    void writeTones(const std::function<double(std::int64_t)>& at,
                    const std::function<double(std::int64_t, std::int64_t)>& gain = {}) {
        Analysis& a = *c->analysis;
        for (std::int64_t ch = 0; ch < a.nch; ++ch) {
            const double w = 2 * std::numbers::pi * a.toneFrequency(ch) / sr;
            for (std::int64_t u = 0; u < written; ++u) {
                const double g = gain ? gain(ch, u) : 1.0;
                a.ring.putRaw(ch, u, static_cast<float>(0.1 * g * std::cos(w * at(u) + 0.3 * static_cast<double>(ch))));
            }
        }
        a.ring.skipRaw(written);
    }
    // Shifted by S from t0 on (until t1 when given, then back).
    void writeShift(std::int64_t S, std::int64_t t1 = INT64_MAX, std::int64_t after = 0) {
        writeTones([=](std::int64_t u) {
            if (u < t0) return static_cast<double>(u);
            if (u < t1) return static_cast<double>(u + S);
            return static_cast<double>(u + after);
        });
    }
    // The moment: a jump on every channel at t0 (channel 0 the strongest), and
    // on two channels at t1 when given.
    std::vector<RawFinding> moment(std::int64_t off, std::int32_t block, std::int64_t t1 = -1) {
        std::vector<RawFinding> f;
        for (std::int32_t ch = 0; ch < 8; ++ch)
            f.push_back(glitchAt(ch, t0, GlitchHow::jump, ch == 0 ? 0.6 : 0.5, static_cast<double>(off), 0.05, block));
        if (t1 >= 0)
            for (std::int32_t ch = 2; ch < 4; ++ch)
                f.push_back(glitchAt(ch, t1, GlitchHow::jump, 0.4, static_cast<double>(off + t1 - t0), 0.05, block));
        return f;
    }
    std::string words(const std::vector<RawFinding>& f, bool withBlame = true) {
        return c->streamJumpWords(f, f.front(), withBlame);
    }
};

const std::string head = "the waveform jumped, largest 0.600 on ch 1 \u2014 ";

TEST_F(StreamJumps, ShiftsAndTheirBufferRelation) {
    struct Case {
        std::int64_t shift, off;
        std::int32_t block;
        std::string text;
    };
    const std::vector<Case> cases = {
        {512, 0, 512,
         "the whole stream shifted +512 samples (exactly one 512-frame buffer) \u2014 at the first sample of a "
         "512-frame input buffer"},
        {-1024, 100, 512,
         "the whole stream shifted -1024 samples (exactly 2 buffers of 512) \u2014 100 samples into a 512-frame input "
         "buffer"},
        {160, 0, 480,
         "the whole stream shifted +160 samples (or -3840, exactly 8 buffers of 480: the tones repeat every 4000 "
         "samples) \u2014 at the first sample of a 480-frame input buffer"},
        {100, 0, 512, "the whole stream shifted +100 samples \u2014 at the first sample of a 512-frame input buffer"},
        {-37, 3, 0, "the whole stream shifted -37 samples"},  // no buffer length: no relation, no place
    };
    for (const Case& k : cases) {
        SetUp();
        writeShift(k.shift);
        EXPECT_EQ(words(moment(k.off, k.block)), head + k.text + blame) << k.shift;
    }
}

TEST_F(StreamJumps, NoShiftInTime) {
    writeShift(0);
    EXPECT_EQ(words(moment(480, 512)),
              head + "values off from 480 samples into a 512-frame input buffer to its end, no lasting shift" + blame);
    EXPECT_EQ(words(moment(100, 512)), head +
                                           "values off for a moment, no shift in time \u2014 100 samples into a "
                                           "512-frame input buffer \u2014 corrupted samples: the link, the cable or "
                                           "the driver");
    // Findings at t0 that disagree on their place: no where phrase.
    std::vector<RawFinding> f = moment(100, 512);
    f[3].aux = 101;
    EXPECT_EQ(words(f, false), head + "values off for a moment, no shift in time \u2014 corrupted samples: the link, "
                                      "the cable or the driver");
}

TEST_F(StreamJumps, SecondEvents) {
    // 300 samples of silence, then the stream where it was.
    writeTones([](std::int64_t u) { return static_cast<double>(u); },
               [](std::int64_t, std::int64_t u) { return u >= t0 && u < t0 + 300 ? 0.0 : 1.0; });
    EXPECT_EQ(words(moment(0, 512, t0 + 300)), head +
                                                   "300 samples of other audio, then the stream was back where it "
                                                   "was \u2014 at the first sample of a 512-frame input buffer" +
                                                   blame);

    // Shifted by 96 for 300 samples, then back.
    SetUp();
    writeShift(96, t0 + 300, 0);
    EXPECT_EQ(words(moment(0, 512, t0 + 300)), head +
                                                   "the whole stream shifted +96 samples \u2014 at the first sample of "
                                                   "a 512-frame input buffer \u2014 back 300 samples later: a stretch "
                                                   "of other audio" +
                                                   blame);
    // The same ending at the end of its buffer.
    EXPECT_EQ(words(moment(212, 512, t0 + 300)), head +
                                                     "the whole stream shifted +96 samples \u2014 212 samples into a "
                                                     "512-frame input buffer \u2014 back 300 samples later, at the end "
                                                     "of that input buffer: its tail came from elsewhere" +
                                                     blame);

    // 100 samples apart: W from the single window t0 + 4 … t1 − 4.
    SetUp();
    writeShift(-200, t0 + 100, 0);
    EXPECT_EQ(words(moment(0, 0, t0 + 100)),
              head + "the whole stream shifted -200 samples \u2014 back 100 samples later: a stretch of other audio" +
                  blame);

    // 30 samples apart: W is not estimated, Z alone decides.
    SetUp();
    writeShift(0, t0 + 30, 64);
    EXPECT_EQ(words(moment(0, 0, t0 + 30)), head + "the whole stream shifted +64 samples" + blame);

    // 24 samples after t0 is still the first event.
    SetUp();
    writeShift(64);
    EXPECT_EQ(words(moment(0, 0, t0 + 24)), head + "the whole stream shifted +64 samples" + blame);
}

TEST_F(StreamJumps, NotMeasured) {
    writeShift(512);
    c->analysis->fixedFrequency = 1000;
    EXPECT_EQ(words(moment(0, 512)), head +
                                         "the whole stream jumped (its size could not be measured) \u2014 at the "
                                         "first sample of a 512-frame input buffer" +
                                         blame);
    c->analysis->fixedFrequency = 0;
    // Windows that have left the last second of raw samples.
    Ring& ring = c->analysis->ring;
    for (std::int64_t u = written; u < written + 60000; ++u)
        for (std::int64_t ch = 0; ch < 8; ++ch) ring.putRaw(ch, u, 0.0f);
    ring.skipRaw(60000);
    EXPECT_EQ(words(moment(0, 512)), head +
                                         "the whole stream jumped (its size could not be measured) \u2014 at the "
                                         "first sample of a 512-frame input buffer" +
                                         blame);
}

TEST_F(StreamJumps, NothingBelowARebuildIsHeld) {
    // Set up again from position 10100: what came before was not kept.
    ASSERT_TRUE(c->analysis->setUp(8, sr, 30, t0 + 100));
    c->analysis->carryingMask = 0xFF;
    Ring& ring = c->analysis->ring;
    EXPECT_FALSE(ring.holds(t0 - 256, 248));
    for (std::int64_t u = t0 + 100; u < t0 + 2000; ++u)
        for (std::int64_t ch = 0; ch < 8; ++ch) ring.putRaw(ch, u, 0.1f);
    ring.skipRaw(1900);
    EXPECT_FALSE(ring.holds(t0 - 256, 248));
    EXPECT_TRUE(ring.holds(t0 + 100, 248));
    EXPECT_EQ(c->estimateShift({t0 - 256, t0 - 8}, {t0 + 4, t0 + 264}, t0, 512), std::nullopt);
}

TEST_F(StreamJumps, KeptPairsAndMismatchedChannels) {
    struct Case {
        std::int64_t carrying;  // channels 0…n−1
        std::int64_t mismatched;
        std::optional<std::int64_t> shift;
    };
    for (const Case& k : {Case{4, 2, std::nullopt}, Case{5, 2, 300}, Case{2, 0, std::nullopt}, Case{3, 0, 300}}) {
        SetUp();
        c->analysis->carryingMask = (1u << k.carrying) - 1;
        // The mismatched channels come back at half their level.
        writeTones([](std::int64_t u) { return static_cast<double>(u < t0 ? u : u + 300); },
                   [&](std::int64_t ch, std::int64_t u) { return u >= t0 && ch < k.mismatched ? 0.5 : 1.0; });
        EXPECT_EQ(c->estimateShift({t0 - 256, t0 - 8}, {t0 + 4, t0 + 264}, t0, 512), k.shift)
            << k.carrying << " tried, " << k.mismatched << " mismatched";
    }
}

TEST_F(StreamJumps, EqualScoresGiveTheLowerShift) {
    // Tones on even bins only repeat every half window, so +512 and 512 − 2000 score alike.
    for (std::int64_t ch = 0; ch < 3; ++ch) c->analysis->toneOf[ch] = 2 * ch + 1;
    c->analysis->carryingMask = 0x7;
    writeShift(512);
    EXPECT_EQ(c->estimateShift({t0 - 256, t0 - 8}, {t0 + 4, t0 + 264}, t0, 512), -1488);
}

// Through a moment: a jump on several channels as the strongest finding.
TEST_F(StreamJumps, AMomentOfJumpsGetsTheWords) {
    writeShift(512);
    for (const RawFinding& f : moment(0, 512)) push(f);
    drainAt(written);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "all 8 channels at once: " + head +
                                  "the whole stream shifted +512 samples (exactly one 512-frame buffer) \u2014 at the "
                                  "first sample of a 512-frame input buffer" +
                                  blame);
    // Inside an echo window: no blame.
    c->log.clear();
    c->echoes.push_back({.from = t0 - 10, .to = t0, .tc = "00:00:01:00", .base = t0 - 1000});
    for (const RawFinding& f : moment(0, 512)) push(f);
    drainAt(written);
    c->flushAllHeld();
    ASSERT_EQ(rows().size(), 1u);
    EXPECT_EQ(rows()[0].text, "all 8 channels at once: " + head +
                                  "the whole stream shifted +512 samples (exactly one 512-frame buffer) \u2014 at the "
                                  "first sample of a 512-frame input buffer \u2014 the output skip at 00:00:01:00 "
                                  "coming back");
}

}  // namespace
}  // namespace qv
