#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "analysis/ring.h"

namespace qv {
namespace {

TEST(Ring, GeometryPerRate) {
    struct Row {
        double sr;
        std::int64_t bucket, envCap, coarseCap, rawCap;
    };
    const Row rows[] = {
        {44100, 29, 45632, 2852, 44100}, {48000, 32, 45008, 2813, 48000},
        {88200, 59, 44848, 2803, 88200}, {96000, 64, 45008, 2813, 96000},
        {192000, 128, 45008, 2813, 192000}, {8000, 8, 30000, 1875, 8000},
    };
    Ring r;
    EXPECT_EQ(r.nch(), 0);
    EXPECT_TRUE(r.slice(0, 0, 4).empty());
    for (const Row& w : rows) {
        SCOPED_TRACE(w.sr);
        r.setUp(2, w.sr, 30, 0);
        EXPECT_EQ(r.bucket(), w.bucket);
        EXPECT_EQ(r.envCap(), w.envCap);
        EXPECT_EQ(r.coarseCap(), w.coarseCap);
        EXPECT_EQ(r.rawCap(), w.rawCap);
        EXPECT_EQ(r.envPos(), 0);
    }
    r.setUp(0, 0, 30, 100);
    EXPECT_EQ(r.nch(), 1);
    EXPECT_EQ(r.sr(), 48000);
    EXPECT_EQ(r.envPos(), 3);
    EXPECT_EQ(r.rawPos(), 100);
    r.setUp(100, 48000);
    EXPECT_EQ(r.nch(), 64);
    r.release();
    EXPECT_EQ(r.nch(), 0);
    EXPECT_EQ(r.envCap(), 0);
    r.mark(0, 0, 1);  // nothing, no crash
    EXPECT_EQ(r.env(0, 0).flags, 0);
}

// Closes one bucket the way the engine does.
void closeBucket(Ring& r, float lo, float hi, float rms) {
    for (std::int64_t c = 0; c < r.nch(); ++c) r.putEnv(c, r.envPos(), lo, hi, rms);
    r.stepEnv();
    r.clearEnv(r.envPos());
}

TEST(Ring, CoarseEntriesFromAlignedStart) {
    Ring r;
    r.setUp(2, 48000, 30, 0);
    for (int i = 0; i < 16; ++i) closeBucket(r, -0.1f * static_cast<float>(i % 3), 0.2f, 0.5f);
    const auto e = r.coarse(1, 0);
    EXPECT_FLOAT_EQ(e.lo, -0.2f);
    EXPECT_FLOAT_EQ(e.hi, 0.2f);
    EXPECT_FLOAT_EQ(e.rms, 0.5f);
    // A skip in between restarts the count of 16 at the new position's place.
    r.skipEnv(5);  // envPos 21: 5 buckets into coarse entry 1
    for (int i = 0; i < 10; ++i) closeBucket(r, -0.3f, 0.3f, 0.4f);
    EXPECT_EQ(r.envPos(), 31);
    EXPECT_FLOAT_EQ(r.coarse(0, 1).hi, 0.0f);  // entry 1 still being built
    closeBucket(r, -0.3f, 0.3f, 0.4f);        // bucket 31 closes entry 1
    const auto e1 = r.coarse(0, 1);
    EXPECT_FLOAT_EQ(e1.hi, 0.3f);
    EXPECT_NEAR(e1.rms, std::sqrt(11 * 0.16 / 16), 1e-6);
}

// Start positions that are not a multiple of 16 buckets: every coarse entry
// must hold its buckets, none is blanked by the entry that follows it.
TEST(Ring, CoarseEntriesFromUnalignedStart) {
    for (std::int64_t start : {100, 32 * 5 + 7, 32 * 17}) {
        SCOPED_TRACE(start);
        Ring r;
        r.setUp(3, 48000, 30, start);
        const std::int64_t first = r.envPos();
        const std::int64_t lead = 16 - first % 16;  // buckets left in the first coarse entry
        for (std::int64_t i = 0; i < lead + 16 * 40; ++i) closeBucket(r, -0.25f, 0.5f, 0.3f);
        const std::int64_t j0 = first / 16;
        const auto head = r.coarse(2, j0);
        EXPECT_FLOAT_EQ(head.hi, 0.5f);
        EXPECT_FLOAT_EQ(head.lo, -0.25f);
        EXPECT_NEAR(head.rms, std::sqrt(static_cast<double>(lead) * 0.09 / 16), 1e-6);
        for (std::int64_t j = j0 + 1; j <= j0 + 40; ++j) {
            const auto e = r.coarse(2, j);
            ASSERT_FLOAT_EQ(e.hi, 0.5f) << "coarse entry " << j;
            ASSERT_FLOAT_EQ(e.lo, -0.25f);
            ASSERT_NEAR(e.rms, 0.3f, 1e-6);
        }
        // The entry after the last completed one is open and blank.
        EXPECT_FLOAT_EQ(r.coarse(2, j0 + 41).hi, 0.0f);
    }
}

TEST(Ring, MarksAndHeldRange) {
    Ring r;
    r.setUp(2, 8000, 30, 0);  // envCap 30000
    const std::int64_t cap = r.envCap();
    for (std::int64_t i = 0; i < cap + 10; ++i) closeBucket(r, 0, 0, 0);
    const std::int64_t ep = r.envPos();
    r.mark(0, ep - cap, 4);  // no longer held
    EXPECT_EQ(r.env(0, ep - cap).flags, 0);
    r.mark(0, ep - cap + 1, 4);
    EXPECT_EQ(r.env(0, ep - cap + 1).flags, 4);
    EXPECT_EQ(r.coarse(0, (ep - cap + 1) / 16).flags & 4, 4);
    r.mark(0, ep - 1, 0);
    r.mark(-1, ep - 1, 2);
    r.mark(0, -1, 2);
    EXPECT_EQ(r.env(0, ep - 1).flags, 0);
    r.markAll(ep - 1, 8);
    EXPECT_EQ(r.env(1, ep - 1).flags, 8);
    EXPECT_EQ(r.env(0, -1).flags, 0);
    EXPECT_EQ(r.env(0, -1).hi, 0);
    // wipeEnv makes everything a flagged blank.
    r.wipeEnv(1);
    EXPECT_EQ(r.env(1, 17).flags, 1);
    EXPECT_EQ(r.coarse(0, 3).flags, 1);
    EXPECT_EQ(r.env(1, 17).hi, 0);
}

// Which indexes take a mark: the held buckets and the open one. An index
// beyond the open bucket shares its slot with a held, older one and must not
// flag it.
TEST(Ring, MarkOnlyHeldAndOpenBuckets) {
    Ring r;
    r.setUp(1, 8000, 30, 0);  // envCap 30000
    const std::int64_t cap = r.envCap();
    for (std::int64_t i = 0; i < cap + 100; ++i) closeBucket(r, -0.1f, 0.1f, 0.05f);
    const std::int64_t ep = r.envPos();
    ASSERT_EQ(r.oldestHeld(), ep - cap + 1);
    struct Row {
        std::int64_t index;
        bool marked;
    };
    const Row rows[] = {
        {-1, false},          {ep - cap, false},    {ep - cap + 1, true}, {ep - 1, true},
        {ep, true},           {ep + 1, false},      {ep + cap - 1, false}, {ep + cap, false},
        {ep + 5 * cap, false}, {INT64_MAX, false},
    };
    for (const Row& w : rows) {
        SCOPED_TRACE(w.index);
        Ring q;
        q.setUp(1, 8000, 30, 0);
        for (std::int64_t i = 0; i < cap + 100; ++i) closeBucket(q, -0.1f, 0.1f, 0.05f);
        q.mark(0, w.index, 4);
        std::int64_t flagged = 0;
        for (std::int64_t i = q.oldestHeld(); i <= q.envPos(); ++i) flagged += (q.env(0, i).flags & 4) != 0;
        EXPECT_EQ(flagged, w.marked ? 1 : 0);
        if (w.marked) {
            EXPECT_EQ(q.env(0, w.index).flags & 4, 4);
        }
    }
    // The open bucket keeps its mark when it closes, and the next one opens blank.
    r.mark(0, ep, 2);
    closeBucket(r, -0.1f, 0.1f, 0.05f);
    EXPECT_EQ(r.env(0, ep).flags, 2);
    EXPECT_EQ(r.env(0, ep + 1).flags, 0);
}

// A rebuild that keeps the log starts its envelope at startPos / bucket: the
// slots below it belong to no audio of this ring and read as zeros, and marks
// for them are dropped, until the ring has filled once.
TEST(Ring, RebuildHoldsNothingBelowItsStart) {
    Ring r;
    r.setUp(2, 8000, 30, 1'000'000);  // bucket 8: envelope index 125000
    const std::int64_t start = 125000, cap = r.envCap();
    EXPECT_EQ(r.envPos(), start);
    EXPECT_EQ(r.oldestHeld(), start);
    for (int i = 0; i < 10; ++i) closeBucket(r, -0.5f, 0.5f, 0.25f);
    EXPECT_EQ(r.oldestHeld(), start);
    // The slots of start - 1 … start - cap + 10 would be "held" by the span alone.
    for (const std::int64_t i : {start - 1, start - 2, start - cap + 11}) {
        SCOPED_TRACE(i);
        r.mark(0, i, 8);
        r.markAll(i, 16);
        EXPECT_EQ(r.env(0, i).flags, 0);
        EXPECT_EQ(r.env(1, i).hi, 0.0f);
    }
    EXPECT_EQ(r.env(0, start).hi, 0.5f);
    EXPECT_EQ(r.env(0, start).flags, 0);
    r.mark(1, start, 8);
    EXPECT_EQ(r.env(1, start).flags, 8);
    // Once the envelope has come round, the span alone decides.
    for (std::int64_t i = 10; i < cap + 5; ++i) closeBucket(r, -0.5f, 0.5f, 0.25f);
    EXPECT_EQ(r.oldestHeld(), r.envPos() - cap + 1);
    EXPECT_EQ(r.env(0, r.oldestHeld()).hi, 0.5f);
    EXPECT_EQ(r.env(0, r.oldestHeld() - 1).hi, 0.0f);
}

// The writer stores a block's samples before it publishes them, over the
// oldest held ones: a slice taken meanwhile gives 0 for those, not the newer
// samples.
TEST(Ring, SliceDropsSamplesBeingOverwritten) {
    Ring r;
    r.setUp(1, 8000, 30, 0);
    const std::int64_t cap = r.rawCap();
    for (std::int64_t p = 0; p < 2 * cap; ++p) r.putRaw(0, p, static_cast<float>(p + 1));
    r.skipRaw(2 * cap);
    const std::int64_t rp = r.rawPos(), oldest = rp - cap;
    std::vector<float> s = r.slice(0, oldest, 200);
    for (std::int64_t i = 0; i < 200; ++i) ASSERT_EQ(s[std::size_t(i)], static_cast<float>(oldest + i + 1)) << i;

    // A block of 64 under way, claimed and partly written, not yet published.
    r.claimRaw(rp + 64);
    for (std::int64_t p = rp; p < rp + 20; ++p) r.putRaw(0, p, -1.0f);
    EXPECT_TRUE(r.holds(oldest, 200)) << "still held by the published position";
    s = r.slice(0, oldest - 10, 200);
    for (std::int64_t i = 0; i < 200; ++i) {
        const std::int64_t p = oldest - 10 + i;
        const float want = (p < oldest + 64) ? 0.0f : static_cast<float>(p + 1);
        ASSERT_EQ(s[std::size_t(i)], want) << p;
    }
    // putRaw past the claim claims for itself.
    r.putRaw(0, rp + 100, -1.0f);
    s = r.slice(0, oldest, 200);
    for (std::int64_t i = 0; i < 200; ++i) {
        const float want = (i <= 100) ? 0.0f : static_cast<float>(oldest + i + 1);
        ASSERT_EQ(s[std::size_t(i)], want) << i;
    }
    r.skipRaw(101);
    EXPECT_EQ(r.slice(0, rp, 20), std::vector<float>(20, -1.0f));
    // A stretch reaching past the top of the position range.
    EXPECT_EQ(r.slice(0, INT64_MAX - 4, 8), std::vector<float>(8, 0.0f));
}

// A real writer laps the raw ring block by block while the main thread slices
// its oldest second: every sample is its own position's or 0.
TEST(Ring, SliceWhileTheWriterLaps) {
    Ring r;
    r.setUp(2, 8000, 30, 0);
    const std::int64_t cap = r.rawCap();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        constexpr std::int64_t block = 333;
        for (std::int64_t p = 0; p + block < (std::int64_t{1} << 24); p += block) {
            r.claimRaw(p + block);
            for (std::int64_t c = 0; c < 2; ++c)
                for (std::int64_t i = p; i < p + block; ++i) r.putRaw(c, i, static_cast<float>(i + 1));
            r.skipRaw(block);
            if (p > 400 * cap) break;
        }
        done.store(true);
    });
    std::int64_t wrong = 0, kept = 0;
    while (!done.load()) {
        const std::int64_t from = std::max<std::int64_t>(0, r.rawPos() - cap);
        const std::vector<float> s = r.slice(1, from, 1000);
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == 0.0f) continue;
            ++kept;
            wrong += s[i] != static_cast<float>(from + static_cast<std::int64_t>(i) + 1);
        }
    }
    writer.join();
    EXPECT_GT(kept, 0);
    EXPECT_EQ(wrong, 0);
}

TEST(Ring, RawSamplesOfTheLastSecond) {
    Ring r;
    r.setUp(1, 8000, 30, 0);
    const std::int64_t cap = r.rawCap();
    for (std::int64_t p = 0; p < 3 * cap / 2; ++p) r.putRaw(0, p, static_cast<float>(p));
    r.skipRaw(3 * cap / 2);
    const std::int64_t rp = r.rawPos();
    EXPECT_TRUE(r.holds(rp - cap, cap));
    EXPECT_FALSE(r.holds(rp - cap - 1, cap));
    EXPECT_FALSE(r.holds(rp - cap, cap + 1));
    // Half before the held second reads zeros.
    const auto s = r.slice(0, rp - cap - 4, 8);
    ASSERT_EQ(s.size(), 8u);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(s[i], 0.0f);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(s[i], static_cast<float>(rp - cap - 4 + i));
    // Zeroing keeps only the last second of a longer stretch.
    r.fillRawZero(0, rp - cap - 100, cap + 100);
    for (float x : r.slice(0, rp - cap, cap)) ASSERT_EQ(x, 0.0f);
    EXPECT_TRUE(r.slice(1, 0, 4).empty());
}

// Main-thread marks and the writer's bucket work run at once; a mark of a
// recent bucket is never lost (unless the writer has lapped the ring since).
TEST(Ring, MarksWhileWriting) {
    Ring r;
    r.setUp(4, 48000, 30, 0);
    std::atomic<bool> stop{false};
    std::thread writer([&] {
        while (!stop.load(std::memory_order_relaxed)) closeBucket(r, -0.1f, 0.1f, 0.05f);
    });
    while (r.envPos() < 2) std::this_thread::yield();
    int checked = 0;
    for (int i = 0; i < 20000; ++i) {
        const std::int64_t ep = r.envPos();
        if (ep < 2) continue;
        r.mark(i % 4, ep - 1, 2);
        const auto flags = r.env(i % 4, ep - 1).flags;
        if (r.envPos() - ep >= r.envCap() / 2) continue;  // slot reused meanwhile
        ASSERT_EQ(flags & 2, 2);
        ++checked;
    }
    stop.store(true);
    writer.join();
    EXPECT_GT(checked, 0);
}

} // namespace
} // namespace qv

namespace qv {
namespace {

// Set up again at a later position (a rebuild that keeps the log): the slots
// below it were zeroed, so no raw sample there is held, even while the ring
// has not come round once.
TEST(Ring, NothingBelowTheSetUpPositionIsHeld) {
    Ring r;
    r.setUp(2, 8000, 30, 5000);
    for (std::int64_t p = 5000; p < 6000; ++p) r.putRaw(0, p, 1.0f);
    r.skipRaw(1000);
    EXPECT_FALSE(r.holds(4990, 20));
    EXPECT_FALSE(r.holds(4000, 100));
    EXPECT_TRUE(r.holds(5000, 1000));
    EXPECT_FALSE(r.holds(5000, 1001));
}

}  // namespace
}  // namespace qv

namespace qv {
namespace {

// A stretch read gives what one read per index gives: across the slots' wrap,
// below the oldest held bucket and below 0, on both levels; a channel out of
// range gives zeros.
TEST(Ring, StretchReadsMatchSingleReads) {
    Ring r;
    r.setUp(2, 8000, 30, 0);  // envCap 30000, coarseCap 1875
    const std::int64_t cap = r.envCap();
    for (std::int64_t i = 0; i < cap + 700; ++i) {
        const auto v = static_cast<float>(i % 97) / 97.0f;
        closeBucket(r, -v, v, 0.5f * v);
    }
    const std::int64_t ep = r.envPos();
    r.mark(1, ep - 5, 4);
    const auto same = [](const Ring::Entry& a, const Ring::Entry& b) {
        return a.lo == b.lo && a.hi == b.hi && a.rms == b.rms && a.flags == b.flags;
    };
    struct Stretch {
        bool coarse;
        std::int64_t ch, from, count;
    };
    const Stretch stretches[] = {
        {false, 1, ep - cap - 20, 60},  // from below the oldest held into held buckets
        {false, 0, ep - 800, 800},      // over the wrap of the slots
        {false, 1, -5, 10},             // below 0
        {true, 0, ep / 16 - 1875 - 3, 40},
        {true, 1, -2, 5},
        {false, 2, ep - 10, 10},        // no such channel
        {true, -1, 0, 4},
    };
    for (const Stretch& s : stretches) {
        SCOPED_TRACE(testing::Message() << "coarse " << s.coarse << " ch " << s.ch << " from " << s.from);
        std::vector<Ring::Entry> got(static_cast<std::size_t>(s.count), Ring::Entry{9, 9, 9, 9});
        if (s.coarse) {
            r.coarse(s.ch, s.from, s.count, got.data());
        } else {
            r.env(s.ch, s.from, s.count, got.data());
        }
        for (std::int64_t k = 0; k < s.count; ++k) {
            const Ring::Entry one = s.coarse ? r.coarse(s.ch, s.from + k) : r.env(s.ch, s.from + k);
            EXPECT_TRUE(same(got[static_cast<std::size_t>(k)], one)) << "index " << s.from + k;
        }
    }
}

}  // namespace
}  // namespace qv
