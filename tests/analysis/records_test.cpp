/*
 * Checks the small records the analysis side hands over: limit presets and their display texts, a
 * reading with its deviation and slot, raw finding values, and the finding queue. The queue tests
 * number the findings in push order, so the sample field alone shows loss, repeats and reordering.
 * Findings pass from push through a private buffer, which flush moves into a shared one that drain
 * empties. The last test runs push and drain on two threads.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "analysis/finding_queue.h"
#include "analysis/limits.h"
#include "analysis/raw_finding.h"
#include "analysis/reading.h"

namespace qv {
namespace {

TEST(Limits, PresetsHoldTheirValues) {
    struct Row {
        std::int64_t s;
        std::int64_t zero;
        double glitch, snr, level, ppm, dc, jumpFloor;
    };
    const Row rows[] = {
        {0, 32, 8.0, 40, 6, 200, 0.01, 0.10},
        {1, 10, 3.5, 60, 3, 50, 0.002, 0.05},
        {2, 3, 2.0, 80, 1, 10, 0.0005, 0.02},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.s);
        const Limits l = Limits::forSensitivity(r.s);
        EXPECT_EQ(l.zeroSamples, r.zero);
        EXPECT_EQ(l.glitchFactor, r.glitch);
        // The clip threshold, expected bits and jump noise are the same in all three presets, so
        // they are literals here and not row fields.
        EXPECT_EQ(l.clipThreshold, 0.9995f);
        EXPECT_EQ(l.snrMin, r.snr);
        EXPECT_EQ(l.levelTolerance, r.level);
        EXPECT_EQ(l.ppmMax, r.ppm);
        EXPECT_EQ(l.dcMax, r.dc);
        EXPECT_EQ(l.expectedBits, 0);
        EXPECT_EQ(l.jumpFloor, r.jumpFloor);
        EXPECT_EQ(l.jumpNoise, 8);
    }
    // The default record and every other sensitivity are "Normal".
    for (std::int64_t s : {1, 7, -1, 3}) {
        const Limits l = Limits::forSensitivity(s);
        EXPECT_EQ(l.zeroSamples, Limits{}.zeroSamples);
        EXPECT_EQ(l.glitchFactor, Limits{}.glitchFactor);
        EXPECT_EQ(l.dcMax, Limits{}.dcMax);
    }
}

TEST(Limits, NamesUsesAndRowTexts) {
    EXPECT_EQ(Limits::names[0], "Relaxed");
    EXPECT_EQ(Limits::names[1], "Normal");
    EXPECT_EQ(Limits::names[2], "Strict");
    EXPECT_EQ(Limits::uses[0], "For a noisy analogue path.");
    EXPECT_EQ(Limits::uses[1], "For most links, analogue or digital.");
    EXPECT_EQ(Limits::uses[2], "For a bit-perfect digital link.");

    const char* labels[] = {"Level", "Noise", "Drift", "Gap", "DC", "Glitch"};
    // The texts are derived from the numbers: DC is 20·log10(dcMax) rounded to whole dB, so 0.002
    // gives −53.98 and reads −54, and the jump is jumpFloor times 100. The minus is U+2212, not a
    // hyphen.
    const char* texts[3][6] = {
        {"\u00B16 dB from reference", "S/N under 40 dB", "over 200 ppm", "32 silent samples",
         "over \u221240 dBFS", "8\u00D7 slope, 10 % jump"},
        {"\u00B13 dB from reference", "S/N under 60 dB", "over 50 ppm", "10 silent samples",
         "over \u221254 dBFS", "3.5\u00D7 slope, 5 % jump"},
        {"\u00B11 dB from reference", "S/N under 80 dB", "over 10 ppm", "3 silent samples",
         "over \u221266 dBFS", "2\u00D7 slope, 2 % jump"},
    };
    for (int s = 0; s < 3; ++s) {
        const auto rows = Limits::forSensitivity(s).rows();
        ASSERT_EQ(rows.size(), 6u);
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(rows[i].first, labels[i]);
            EXPECT_EQ(rows[i].second, texts[s][i]) << "sensitivity " << s << " row " << i;
        }
    }
    // Values outside the presets show that the texts are computed: 0.001 gives −60 dBFS and 0.025
    // keeps its decimal as 2.5 %. The untouched slope factor stays at the default 3.5.
    Limits odd;
    odd.dcMax = 0.001;
    odd.jumpFloor = 0.025;
    const auto rows = odd.rows();
    EXPECT_EQ(rows[4].second, "over \u221260 dBFS");
    EXPECT_EQ(rows[5].second, "3.5\u00D7 slope, 2.5 % jump");
}

TEST(Reading, DefaultsAndDeviation) {
    Reading r;
    EXPECT_EQ(r.source, -1);
    EXPECT_EQ(r.level, -999);
    EXPECT_EQ(r.latency, -1);
    EXPECT_FALSE(r.hasLevel());
    EXPECT_EQ(r.deviation(), 0);
    r.level = -20;
    EXPECT_EQ(r.deviation(), 0);  // no reference
    r.reference = -18;
    EXPECT_DOUBLE_EQ(r.deviation(), -2);
    // −999 means no level. The reference is still −18 here, so plain subtraction would give −981
    // instead of 0.
    r.level = -999;
    EXPECT_EQ(r.deviation(), 0);

    ReadingSlot slot;
    r.level = -7;
    r.pulses = 5;
    r.polarity = -1;
    slot.store(r);
    const Reading back = slot.load();
    EXPECT_EQ(back.level, -7);
    EXPECT_EQ(back.reference, -18);
    EXPECT_EQ(back.pulses, 5);
    EXPECT_EQ(back.polarity, -1);
}

TEST(GlitchHow, RawValues) {
    EXPECT_EQ(glitchHowFromRaw(0), GlitchHow::step);
    EXPECT_EQ(glitchHowFromRaw(3), GlitchHow::more);
    EXPECT_FALSE(glitchHowFromRaw(4).has_value());
    EXPECT_FALSE(glitchHowFromRaw(-1).has_value());
    RawFinding f;
    EXPECT_EQ(f.kind, 0);
    EXPECT_EQ(f.channel, -1);
    EXPECT_EQ(f.sample, 0);
}

// The sample holds the push index, which the queue tests compare; the channel just cycles through
// 0 to 63.
RawFinding numbered(std::int64_t i) {
    RawFinding f;
    f.kind = 3;
    f.channel = static_cast<std::int32_t>(i % 64);
    f.sample = i;
    return f;
}

TEST(FindingQueue, OverflowIsCountedAndOrderKept) {
    FindingQueue q;
    EXPECT_TRUE(q.drain().empty());
    // 300 in one block: 256 reach the shared buffer.
    for (int i = 0; i < 300; ++i) q.push(numbered(i));
    q.flush();
    // The first 256 are kept and the later 44 are counted, so what arrives is samples 0 to 255
    // without a gap.
    EXPECT_EQ(q.missed.load(), 44);
    auto got = q.drain();
    ASSERT_EQ(got.size(), 256u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(got[i].sample, i);

    // A shared buffer holding 4000 and a flush of 200: 96 move, 104 are missed.
    q.clear();
    EXPECT_EQ(q.missed.load(), 0);
    std::int64_t next = 0;
    // Blocks of 200 stay below the private buffer's 256, so here only the shared buffer's limit of
    // 4096 can cause a loss.
    for (int b = 0; b < 20; ++b) {
        for (int i = 0; i < 200; ++i) q.push(numbered(next++));
        q.flush();
    }
    for (int i = 0; i < 200; ++i) q.push(numbered(next++));
    q.flush();
    EXPECT_EQ(q.missed.load(), 104);
    got = q.drain();
    ASSERT_EQ(got.size(), 4096u);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(got[i].sample, i);
    EXPECT_TRUE(q.drain().empty());

    // clear() empties the private buffer too.
    q.push(numbered(1));
    q.clear();
    // Had clear() left the finding in the private buffer, this flush would move it on and the
    // drain would return it.
    q.flush();
    EXPECT_TRUE(q.drain().empty());
    EXPECT_EQ(q.missed.load(), 0);
}

// The analysis side pushes blocks while the main side drains: every finding
// arrives once, in push order, or is counted as missed.
TEST(FindingQueue, TwoThreadsUnderLoad) {
    FindingQueue q;
    constexpr std::int64_t blocks = 20000;
    std::atomic<bool> done{false};
    std::vector<RawFinding> seen;
    seen.reserve(blocks * 40);
    std::thread analysis([&] {
        std::int64_t next = 0;
        for (std::int64_t b = 0; b < blocks; ++b) {
            // 7919 and 300 share no factor, so 300 successive blocks take each size from 0 to 299
            // once: 0, 119, 238, 57 and so on.
            const std::int64_t k = (b * 7919) % 300;  // sometimes more than the private buffer holds
            for (std::int64_t i = 0; i < k; ++i) q.push(numbered(next++));
            q.flush();
        }
        done.store(true, std::memory_order_release);
    });
    std::int64_t total = 0;
    for (std::int64_t b = 0; b < blocks; ++b) total += (b * 7919) % 300;
    while (!done.load(std::memory_order_acquire)) {
        auto part = q.drain();
        seen.insert(seen.end(), part.begin(), part.end());
        std::this_thread::yield();
    }
    analysis.join();
    // Runs on the main thread only after the join, when no push can be under way. The drain that
    // follows picks up what arrived after the loop's last one.
    q.flushFinal();
    auto part = q.drain();
    seen.insert(seen.end(), part.begin(), part.end());

    EXPECT_EQ(static_cast<std::int64_t>(seen.size()) + q.missed.load(), total);
    // Holds whatever the thread timing, since blocks of 257 to 299 overflow the private buffer by
    // themselves.
    EXPECT_GT(q.missed.load(), 0);
    // Strictly rising, not consecutive: missed findings leave gaps, while a repeated or reordered
    // one fails.
    for (std::size_t i = 1; i < seen.size(); ++i) ASSERT_LT(seen[i - 1].sample, seen[i].sample);
}

} // namespace
} // namespace qv
