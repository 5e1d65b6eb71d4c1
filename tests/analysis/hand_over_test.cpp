// What the main thread hands to a running analysis (thresholds, the
// constant-signal switch) and what it reads back (the anchor pair, the
// readings, the raw ring): each one whole, never two versions at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/kinds.h"
#include "tests/analysis/probe.h"

namespace qv {
namespace {

// A quiet engine: no tone expectations, so only what a test injects is found.
void quiet(Analysis& a) {
    a.loopback = false;
    a.toneMode = false;
    a.smoothSlope = false;
    a.latencyCheck = false;
    a.levelCheck = false;
    a.dcCheck = false;
}

struct Block {
    explicit Block(std::int64_t n, std::int64_t channels = 2)
        : data(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(n), 0.0f)) {
        for (auto& d : data) planes.push_back(d.data());
    }
    std::int64_t frames() const { return static_cast<std::int64_t>(data[0].size()); }
    void feed(Analysis& a, std::uint64_t host = 1) {
        a.process(planes.data(), static_cast<std::int64_t>(planes.size()), frames(), host, host, 0, 0, 0);
    }
    std::vector<std::vector<float>> data;
    std::vector<const float*> planes;
};

std::int64_t clipsIn(const std::vector<RawFinding>& found) {
    return std::count_if(found.begin(), found.end(), [](const RawFinding& f) { return f.kind == kind::clip; });
}

Limits clipAt(float threshold) {
    Limits l;
    l.clipThreshold = threshold;
    return l;
}

// Three samples at 0.95 are a clip only when the threshold lies below them.
// A change is taken at the start of the next block, and only when its lock
// is free then; a busy lock does not hold the block up.
TEST(AnalysisHandOver, LimitsTakenAtTheStartOfALaterBlock) {
    Analysis a;
    quiet(a);
    a.setUp(2, 48000, 30, 0);
    const std::int64_t w = a.window;
    Block silent(w), clipped(w);
    for (std::int64_t i = 0; i < 3; ++i) clipped.data[0][static_cast<std::size_t>(w / 2 + i)] = 0.95f;
    for (int i = 0; i < 8; ++i) silent.feed(a);  // past the settling half second
    a.queue.drain();

    clipped.feed(a);
    EXPECT_EQ(clipsIn(a.queue.drain()), 0) << "0.95 lies below the normal threshold";

    a.changeLimits(clipAt(0.9f));
    EXPECT_EQ(a.requestedLimits().clipThreshold, 0.9f);
    EXPECT_EQ(a.limits.clipThreshold, Limits{}.clipThreshold) << "nothing changes before a block";

    AnalysisPoke poke{a};
    poke.limitsLock().lock();  // as if the main thread were storing another set
    clipped.feed(a);
    EXPECT_EQ(clipsIn(a.queue.drain()), 0) << "a busy lock leaves the old set in force";
    EXPECT_EQ(a.limits.clipThreshold, Limits{}.clipThreshold);
    poke.limitsLock().unlock();

    clipped.feed(a);
    EXPECT_EQ(clipsIn(a.queue.drain()), 1);
    EXPECT_EQ(a.limits, clipAt(0.9f));

    // Back to the normal set: one change, one take.
    a.changeLimits(Limits{});
    clipped.feed(a);
    EXPECT_EQ(clipsIn(a.queue.drain()), 0);
    EXPECT_EQ(a.requestedLimits(), Limits{});
}

// Given before setUp, through changeLimits or by setting `limits`: the one
// given last is the set the run starts with, and the one the main thread reads.
TEST(AnalysisHandOver, SetUpTakesWhicheverSetCameLast) {
    const Limits relaxed = Limits::forSensitivity(0), strict = Limits::forSensitivity(2);
    enum Step { change, assign, run };
    struct Case {
        const char* what;
        std::vector<std::pair<Step, Limits>> steps;
        Limits expected;
    };
    const Case cases[] = {
        {"a change before any set-up", {{change, strict}}, strict},
        {"a field set after a change", {{change, strict}, {assign, relaxed}}, relaxed},
        {"a change after the field was set", {{assign, relaxed}, {change, strict}}, strict},
        {"two changes", {{change, relaxed}, {change, strict}}, strict},
        {"a change the run never took", {{run, {}}, {change, strict}}, strict},
        {"a change the run took, then the field", {{run, {}}, {change, strict}, {run, {}}, {assign, relaxed}}, relaxed},
        {"nothing", {}, Limits{}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Analysis a;
        quiet(a);
        Block b(256);
        for (const auto& [step, l] : c.steps) {
            switch (step) {
            case change:
                a.changeLimits(l);
                EXPECT_EQ(a.requestedLimits(), l);
                break;
            case assign: a.limits = l; break;
            case run:
                if (!a.running.load()) {
                    ASSERT_TRUE(a.setUp(2, 48000, 30, 0));
                }
                b.feed(a);
                break;
            }
        }
        a.stop();
        ASSERT_TRUE(a.setUp(2, 48000, 30, 0));
        EXPECT_EQ(a.limits, c.expected);
        EXPECT_EQ(a.requestedLimits(), c.expected);
        // Nothing is left over for the first block to take.
        b.feed(a);
        EXPECT_EQ(a.limits, c.expected);
    }
}

// The main thread swaps the thresholds as fast as it can while blocks run:
// every block sees one whole set, and the last one given is the one in force.
TEST(AnalysisHandOver, LimitsSwappedDuringARunNeverMix) {
    Analysis a;
    quiet(a);
    a.setUp(2, 48000, 30, 0);
    const Limits sets[2] = {Limits::forSensitivity(0), Limits::forSensitivity(2)};
    std::atomic<bool> done{false};
    std::atomic<int> mixed{0}, took{0};
    std::thread analysis([&] {
        Block b(128);
        Limits last = a.limits;
        for (int i = 0; i < 20000; ++i) {
            b.feed(a);
            // The analysis' own field, read on its own thread.
            if (!(a.limits == sets[0] || a.limits == sets[1] || a.limits == Limits{})) mixed.fetch_add(1);
            if (!(a.limits == last)) took.fetch_add(1);
            last = a.limits;
        }
        done.store(true);
    });
    int given = 0;
    while (!done.load()) {
        a.changeLimits(sets[given % 2]);
        ASSERT_EQ(a.requestedLimits(), sets[given % 2]);
        ++given;
        std::this_thread::yield();
    }
    analysis.join();
    EXPECT_EQ(mixed.load(), 0);
    EXPECT_GT(took.load(), 1);
    Block(128).feed(a);
    EXPECT_EQ(a.limits, sets[(given - 1) % 2]);
}

// The constant-signal switch is read once, at the start of a block.
TEST(AnalysisHandOver, ConstantSignalTakenPerBlock) {
    Analysis a;
    quiet(a);
    a.constantSignal = true;
    a.setUp(2, 48000, 30, 0);
    AnalysisProbe probe{a};
    EXPECT_TRUE(probe.blockConstant());
    Block b(64);
    b.feed(a);
    a.constantSignal = false;
    EXPECT_TRUE(probe.blockConstant()) << "the switch waits for the next block";
    b.feed(a);
    EXPECT_FALSE(probe.blockConstant());
    // setUp starts from the switch as set.
    a.constantSignal = true;
    a.setUp(2, 48000, 30, 0);
    EXPECT_TRUE(probe.blockConstant());
}

// Every block publishes host = base + 1000 × position of its start: a reader
// that got the host time of one block and the position of another would see
// the relation broken.
TEST(AnalysisHandOver, AnchorReadAsOnePair) {
    constexpr std::uint64_t base = 1'000'000'000;
    Analysis a;
    quiet(a);
    a.setUp(2, 48000, 30, 0);
    EXPECT_EQ(a.anchor().host, 0u);
    EXPECT_EQ(a.anchor().pos, 0);
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        std::vector<Block> blocks;
        for (std::int64_t n : {7, 64, 333, 512, 1}) blocks.emplace_back(n);
        std::int64_t pos = 0;
        for (int i = 0; i < 40000; ++i) {
            Block& b = blocks[static_cast<std::size_t>(i) % blocks.size()];
            b.feed(a, base + 1000 * static_cast<std::uint64_t>(pos));
            pos += b.frames();
        }
        done.store(true);
    });
    std::int64_t reads = 0, torn = 0, backwards = 0, lastPos = 0;
    while (!done.load()) {
        const AnchorPair p = a.anchor();
        if (p.host == 0 && p.pos == 0) continue;
        ++reads;
        if (p.host != base + 1000 * static_cast<std::uint64_t>(p.pos)) ++torn;
        if (p.pos < lastPos) ++backwards;
        lastPos = p.pos;
    }
    analysis.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(backwards, 0);

    // A rebuild that keeps the log keeps the pair until its first block; a fresh start clears it.
    const AnchorPair last = a.anchor();
    ASSERT_TRUE(a.setUp(2, 48000, 30, a.pos.load()));
    EXPECT_EQ(a.anchor().host, last.host);
    EXPECT_EQ(a.anchor().pos, last.pos);
    ASSERT_TRUE(a.setUp(2, 48000, 30, 0));
    EXPECT_EQ(a.anchor().host, 0u);
    EXPECT_EQ(a.anchor().pos, 0);
}

// The writer stores records whose fields all carry one number; a copy that
// mixes two records shows two numbers.
TEST(AnalysisHandOver, ReadingSlotCopiesOneRecord) {
    ReadingSlot slot;
    constexpr std::int64_t wanted = 200000;
    std::atomic<std::int64_t> reads{0};
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (std::int32_t n = 1; reads.load() < wanted; ++n) {
            const double v = n;
            Reading r;
            r.peak = r.rms = r.tone = r.snr = r.dc = r.ppm = r.held = r.level = r.reference = v;
            r.latency = r.latencyHal = r.latencyCount = r.latencyRef = r.latencyDelta = v;
            r.bits = r.source = r.pulses = r.polarity = n;
            r.active = r.recent = r.clipping = (n % 2) == 1;
            slot.store(r);
        }
        done.store(true);
    });
    std::int64_t mixed = 0, versions = 0;
    double previous = -1;
    while (!done.load()) {
        const Reading r = slot.load();
        reads.fetch_add(1);
        const double v = r.peak;
        const bool odd = std::fmod(v, 2.0) == 1.0;
        const double all[] = {r.rms, r.tone, r.snr, r.dc, r.ppm, r.held, r.level, r.reference, r.latency,
                              r.latencyHal, r.latencyCount, r.latencyRef, r.latencyDelta,
                              double(r.bits), double(r.source), double(r.pulses), double(r.polarity)};
        bool same = r.active == odd && r.recent == odd && r.clipping == odd;
        for (const double x : all) same = same && x == v;
        // Peak 0: still the slot's first record, with its own missing values.
        if (v != 0 && !same) ++mixed;
        if (v != previous) ++versions;
        previous = v;
    }
    writer.join();
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(versions, 1) << "the reader ran while the writer wrote";
}

// A square wave of ±A has peak = rms = A in every window. The windows
// alternate between two amplitudes, so a reading that took its peak from one
// window and its rms from the next would show them apart.
TEST(AnalysisHandOver, ReadingsOfTheEngineNeverMixTwoWindows) {
    Analysis a;
    quiet(a);
    a.setUp(1, 48000, 30, 0);
    const std::int64_t w = a.window;
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        Block b(480, 1);
        std::int64_t pos = 0;
        for (int i = 0; i < 6000; ++i) {  // 60 s of input, 720 windows
            for (std::int64_t j = 0; j < b.frames(); ++j) {
                const std::int64_t p = pos + j;
                const float amp = (p / w) % 2 == 0 ? 0.5f : 0.05f;
                b.data[0][static_cast<std::size_t>(j)] = p % 2 == 0 ? amp : -amp;
            }
            b.feed(a);
            pos += b.frames();
        }
        done.store(true);
    });
    std::int64_t reads = 0, mixed = 0;
    while (!done.load()) {
        const Reading r = a.reading(0);
        ++reads;
        if (std::fabs(r.peak - r.rms) > 1e-6) ++mixed;
    }
    analysis.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(mixed, 0);
    EXPECT_GT(a.windows.load(), 700);
}

// The oldest held second of raw input while blocks are written over it: a
// sample is either the one of its own position or 0 (overwritten meanwhile),
// never a newer one. Each sample's value names its position modulo 4096,
// and one second (48000) is no multiple of 4096.
TEST(AnalysisHandOver, RawSliceNeverGivesNewerSamples) {
    const auto valueAt = [](std::int64_t p) { return static_cast<float>(p % 4096 + 1) / 4096.0f; };
    Analysis a;
    quiet(a);
    a.setUp(1, 48000, 30, 0);
    const std::int64_t cap = a.ring.rawCap();
    std::atomic<bool> done{false};
    std::thread analysis([&] {
        Block b(1024, 1);
        std::int64_t pos = 0;
        for (int i = 0; i < 4000; ++i) {
            for (std::int64_t j = 0; j < b.frames(); ++j) b.data[0][static_cast<std::size_t>(j)] = valueAt(pos + j);
            b.feed(a);
            pos += b.frames();
        }
        done.store(true);
    });
    std::int64_t wrong = 0, kept = 0, slices = 0;
    while (!done.load()) {
        const std::int64_t from = std::max<std::int64_t>(0, a.ring.rawPos() - cap);
        const std::vector<float> s = a.ring.slice(0, from, 2048);
        ++slices;
        for (std::size_t i = 0; i < s.size(); ++i) {
            if (s[i] == 0.0f) continue;
            ++kept;
            if (s[i] != valueAt(from + static_cast<std::int64_t>(i))) ++wrong;
        }
    }
    analysis.join();
    EXPECT_GT(slices, 0);
    EXPECT_GT(kept, 0);
    EXPECT_EQ(wrong, 0);
}

} // namespace
} // namespace qv
