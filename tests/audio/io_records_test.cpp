#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "audio/cycle_share.h"
#include "audio/pulse_anchors.h"
#include "audio/skip_log.h"

namespace qv {
namespace {

PulseAnchor anchor(std::int64_t i) {
    return PulseAnchor{i, static_cast<std::uint64_t>(i) * 10, static_cast<std::uint64_t>(i) * 100};
}

TEST(PulseAnchors, LatestIsNewestFirstAndHoldsEight) {
    PulseAnchors r;
    PulseAnchor got[PulseAnchors::capacity];
    EXPECT_EQ(r.latest(got), 0);
    for (int i = 1; i <= 3; ++i) r.push(anchor(i));
    ASSERT_EQ(r.latest(got), 3);
    EXPECT_EQ(got[0].sample, 3);
    EXPECT_EQ(got[0].hal, 30u);
    EXPECT_EQ(got[0].lead, 300u);
    EXPECT_EQ(got[2].sample, 1);
    for (int i = 4; i <= 11; ++i) r.push(anchor(i));
    ASSERT_EQ(r.latest(got), 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(got[i].sample, 11 - i);
    r.clear();
    EXPECT_EQ(r.latest(got), 0);
    r.push(anchor(42));
    ASSERT_EQ(r.latest(got), 1);
    EXPECT_EQ(got[0].sample, 42);
}

TEST(PulseAnchors, BusyLockDropsThePushAndLatestGivesNothing) {
    PulseAnchors r;
    r.push(anchor(1));
    PulseAnchor got[PulseAnchors::capacity];
    got[0] = anchor(99);
    ASSERT_TRUE(r.slot().try_lock());
    EXPECT_EQ(r.latest(got), 0);
    EXPECT_EQ(got[0].sample, 99);  // untouched
    r.push(anchor(2));             // lost
    r.slot().unlock();
    ASSERT_EQ(r.latest(got), 1);
    EXPECT_EQ(got[0].sample, 1);
}

// A producer thread pushes rising frames while the reader polls: every read is a
// run of anchors newest first, never torn, and the newest never goes back. The
// producer goes on until the reader has seen plenty, so the two really overlap.
TEST(PulseAnchors, ProducerAndReaderOnTwoThreads) {
    auto ring = std::make_shared<PulseAnchors>();
    constexpr std::int64_t pushes = 100000;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> reads{0};
    std::int64_t last = 0;
    std::thread producer([r = ring, &done, &reads, &last] {
        std::int64_t i = 1;
        for (; i <= pushes || reads.load() < 2000; ++i) {
            r->push(anchor(i));
            if (i % 16 == 0) std::this_thread::yield();
        }
        last = i - 1;
        done.store(true);
    });
    std::int64_t newest = 0;
    PulseAnchor got[PulseAnchors::capacity];
    while (!done.load()) {
        const std::int64_t k = ring->latest(got);
        for (std::int64_t i = 0; i < k; ++i) {
            ASSERT_EQ(got[i].hal, static_cast<std::uint64_t>(got[i].sample) * 10);
            ASSERT_EQ(got[i].lead, static_cast<std::uint64_t>(got[i].sample) * 100);
            if (i > 0) { ASSERT_LT(got[i].sample, got[i - 1].sample); }
        }
        if (k > 0) {
            ASSERT_GE(got[0].sample, newest);
            newest = got[0].sample;
            reads.fetch_add(1);
        }
        std::this_thread::yield();
    }
    producer.join();
    EXPECT_GE(reads.load(), 2000);
    EXPECT_LE(newest, last);
    // Uncontended again: eight more pushes are exactly what the reader gets.
    for (std::int64_t i = 1; i <= 8; ++i) ring->push(anchor(last + i));
    ASSERT_EQ(ring->latest(got), 8);
    for (std::int64_t i = 0; i < 8; ++i) EXPECT_EQ(got[i].sample, last + 8 - i);
}

TEST(SkipLog, HoldsSixtyFourAndDrainsInPushOrder) {
    SkipLog log;
    EXPECT_TRUE(log.drain().empty());
    for (int i = 1; i <= 70; ++i) log.push(SkipEvent{static_cast<std::uint64_t>(i), i, 0, 0});
    const std::vector<SkipEvent> got = log.drain();
    ASSERT_EQ(got.size(), 64u);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(got[static_cast<std::size_t>(i)].frames, i + 1);
    EXPECT_TRUE(log.drain().empty());
    log.push(SkipEvent{1, 5, 2, 3});
    log.clear();
    EXPECT_TRUE(log.drain().empty());
}

TEST(SkipLog, BusyLockDropsThePush) {
    SkipLog log;
    ASSERT_TRUE(log.slot().try_lock());
    log.push(SkipEvent{1, 1, 0, 0});
    log.slot().unlock();
    EXPECT_TRUE(log.drain().empty());
}

// The IO side pushes while the main side drains: what arrives is in push order,
// without duplicates, and nothing is invented. The IO side goes on until the main
// side has received plenty, so the two really overlap.
TEST(SkipLog, PushAndDrainOnTwoThreads) {
    SkipLog log;
    constexpr std::int64_t pushes = 50000;
    std::atomic<bool> done{false};
    std::atomic<std::int64_t> received{0};
    std::int64_t last = 0;
    std::thread io([&] {
        std::int64_t i = 1;
        for (; i <= pushes || received.load() < 5000; ++i) {
            log.push(SkipEvent{static_cast<std::uint64_t>(i), i, static_cast<std::uint64_t>(2 * i), 0});
            if (i % 16 == 0) std::this_thread::yield();
        }
        last = i - 1;
        done.store(true);
    });
    std::vector<SkipEvent> all;
    while (!done.load()) {
        for (const SkipEvent& e : log.drain()) all.push_back(e);
        received.store(static_cast<std::int64_t>(all.size()));
        std::this_thread::yield();
    }
    io.join();
    for (const SkipEvent& e : log.drain()) all.push_back(e);
    ASSERT_GE(all.size(), 5000u);
    EXPECT_LE(all.back().frames, last);
    for (std::size_t i = 0; i < all.size(); ++i) {
        ASSERT_EQ(all[i].took, 2 * all[i].host);
        if (i > 0) { ASSERT_GT(all[i].frames, all[i - 1].frames); }
    }
}

TEST(CycleShare, SettlesForTwoHundredInputCalls) {
    CycleShare cs;
    cs.reset(0);
    cs.output(1000, 50);
    for (int i = 0; i < 200; ++i) {
        cs.input(1100, 999);
        EXPECT_EQ(cs.lastSum.load(), 0u);
        EXPECT_EQ(cs.maxSum.load(), 0u);
    }
    cs.input(1100, 30);
    EXPECT_EQ(cs.lastSum.load(), 80u);
    EXPECT_EQ(cs.maxSum.load(), 80u);
    cs.input(1100, 10);
    EXPECT_EQ(cs.lastSum.load(), 60u);
    EXPECT_EQ(cs.maxSum.load(), 80u);
}

TEST(CycleShare, WhichOutputCallbackCounts) {
    struct Case {
        std::uint64_t period, outEntry, outTook, entry, took, sum;
    };
    const Case cases[] = {
        {2000, 0, 0, 5000, 40, 40},         // no output callback since the reset
        {2000, 1000, 100, 2099, 40, 140},   // ended 999 ticks before: same cycle
        {2000, 1000, 100, 2100, 40, 40},    // ended 1000 ticks before: another cycle
        {0, 1000, 100, 900000, 40, 140},    // no period: always counted
        {0, 6000, 100, 5000, 40, 40},       // started after the input callback
        {2000, 1000, 500, 1200, 40, 540},   // still running when the input began
    };
    for (const Case& c : cases) {
        CycleShare cs;
        cs.reset(c.period);
        for (int i = 0; i < 200; ++i) cs.input(0, 0);
        if (c.outEntry != 0) cs.output(c.outEntry, c.outTook);
        cs.input(c.entry, c.took);
        EXPECT_EQ(cs.lastSum.load(), c.sum) << c.period << " " << c.outEntry << " " << c.entry;
    }
}

TEST(CycleShare, OutputAndInputOnTwoThreads) {
    CycleShare cs;
    cs.reset(1000);
    std::atomic<bool> go{true};
    std::thread out([&] {
        for (std::uint64_t t = 1; go.load(); ++t) cs.output(t * 10, 3);
    });
    for (int i = 0; i < 50000; ++i) cs.input(static_cast<std::uint64_t>(i) * 10 + 5, 2);
    go.store(false);
    out.join();
    EXPECT_LE(cs.maxSum.load(), 5u);
    EXPECT_GE(cs.maxSum.load(), 2u);
}

} // namespace
} // namespace qv
