#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "analysis/analysis_thread.h"
#include "audio/input_pipe.h"

namespace qv {

struct InputPipeProbe {
    static platform::TryLock& slot(InputPipe& p) { return p.s_->shared.slot(); }
};

namespace {

struct Seen {
    std::int64_t n, gap, lost;
    std::uint64_t host, entry, gapTook;
    std::vector<std::vector<float>> planes;
    std::ptrdiff_t stride;  // distance from plane 0 to plane 1
};

// Records every block it is handed.
struct Recorder {
    std::vector<Seen> blocks;
    std::function<void(Recorder&)> during;
    void process(const float* const* planes, std::int64_t channelCount, std::int64_t frameCount, std::uint64_t host,
                 std::uint64_t entry, std::int64_t gap, std::int64_t lost, std::uint64_t gapTook) {
        Seen s{frameCount, gap, lost, host, entry, gapTook, {}, 0};
        for (std::int64_t c = 0; c < channelCount && frameCount > 0; ++c) s.planes.emplace_back(planes[c], planes[c] + frameCount);
        if (channelCount > 1 && frameCount > 0) s.stride = planes[1] - planes[0];
        blocks.push_back(std::move(s));
        if (during) during(*this);
    }
};

// Writes one callback whose channel c sample j is c * 1e6 + first + j.
void writeRamp(InputPipe& p, std::int64_t channels, std::int64_t first, std::int64_t frames, std::int64_t gap = 0,
               std::uint64_t gapTook = 0) {
    std::vector<std::vector<float>> data(static_cast<std::size_t>(channels));
    std::vector<const float*> ptrs;
    for (std::int64_t c = 0; c < channels; ++c) {
        auto& d = data[static_cast<std::size_t>(c)];
        for (std::int64_t j = 0; j < frames; ++j) d.push_back(static_cast<float>(c * 1000000 + (first + j) % 1000000));
        ptrs.push_back(d.data());
    }
    p.write(ptrs.data(), channels, frames, static_cast<std::uint64_t>(first) + 7, static_cast<std::uint64_t>(first) + 3, gap, gapTook);
}

TEST(InputPipe, CapacityHoldsHalfASecondAndEightCallbacks) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(2, 48000, 4096));
    EXPECT_EQ(p.capacity(), 32768);
    ASSERT_TRUE(p.setUp(2, 48000, 512));
    EXPECT_EQ(p.capacity(), 32768);
    ASSERT_TRUE(p.setUp(100, 192000, 256));
    EXPECT_EQ(p.capacity(), 131072);
    EXPECT_EQ(p.nch(), 64);
    ASSERT_TRUE(p.setUp(0, 0, 0));
    EXPECT_EQ(p.nch(), 1);
    EXPECT_EQ(p.sr(), 48000);
    EXPECT_EQ(p.maxN(), 1);
    ASSERT_TRUE(p.release());
    EXPECT_EQ(p.capacity(), 0);
}

// A full ring drops whole callbacks, says how many frames went, and stores
// again only once half the ring is free.
TEST(InputPipe, FullRingDropsUntilHalfIsFree) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(2, 48000, 4096));
    for (int i = 0; i < 64; ++i) writeRamp(p, 2, i * 512, 512);
    EXPECT_EQ(p.overruns(), 0);
    writeRamp(p, 2, 64 * 512, 512, 5, 40);  // no room
    EXPECT_EQ(p.overruns(), 1);
    EXPECT_EQ(p.lostFrames(), 512);

    Recorder r;
    std::int64_t calls = 0;
    r.during = [&](Recorder&) {
        ++calls;
        // 8192 frames free: still dropping. 16384 free: storing again.
        if (calls == 17) writeRamp(p, 2, 65 * 512, 512);
        if (calls == 33) writeRamp(p, 2, 66 * 512, 512);
    };
    const auto d = p.drain(r);
    EXPECT_EQ(d.blocks, 65);
    EXPECT_FALSE(d.quit);
    ASSERT_EQ(r.blocks.size(), 65u);
    for (int i = 0; i < 64; ++i) {
        ASSERT_EQ(r.blocks[static_cast<std::size_t>(i)].n, 512);
        EXPECT_EQ(r.blocks[static_cast<std::size_t>(i)].planes[1][0], 1000000.0f + static_cast<float>(i * 512));
    }
    EXPECT_EQ(r.blocks[64].n, 0);
    EXPECT_EQ(r.blocks[64].lost, 512);
    EXPECT_EQ(r.blocks[64].gap, 5);
    EXPECT_EQ(r.blocks[64].gapTook, 40u);
    EXPECT_EQ(p.overruns(), 2);

    r.blocks.clear();
    r.during = nullptr;
    EXPECT_EQ(p.drain(r).blocks, 2);
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[0].n, 0);
    EXPECT_EQ(r.blocks[0].lost, 512);
    EXPECT_EQ(r.blocks[1].n, 512);
    EXPECT_EQ(r.blocks[1].lost, 0);
    EXPECT_EQ(r.blocks[1].planes[0][0], static_cast<float>(66 * 512));
    EXPECT_EQ(p.deliveredFrames(), 67 * 512);
    EXPECT_EQ(p.consumedFrames() + p.lostFrames(), p.deliveredFrames());
}

TEST(InputPipe, CallbackLongerThanMaxFramesIsLost) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(1, 48000, 256));
    writeRamp(p, 1, 0, 300);
    writeRamp(p, 1, 300, 0, 9);  // a gap without frames is not recorded
    Recorder r;
    EXPECT_EQ(p.drain(r).blocks, 1);
    ASSERT_EQ(r.blocks.size(), 1u);
    EXPECT_EQ(r.blocks[0].n, 0);
    EXPECT_EQ(r.blocks[0].lost, 300);
    EXPECT_EQ(p.overruns(), 1);
    EXPECT_EQ(p.delivered(), 2);
}

// With 8191 unread blocks a callback waits in the pending values and rides on
// the next block that fits, or on the final block.
TEST(InputPipe, FullBlockRingCarriesTheDropForward) {
    for (bool final : {false, true}) {
        SCOPED_TRACE(final);
        InputPipe p;
        ASSERT_TRUE(p.setUp(1, 48000, 4));
        for (int i = 0; i < 8191; ++i) writeRamp(p, 1, i, 1);
        EXPECT_EQ(p.overruns(), 0);
        writeRamp(p, 1, 8191, 2, 5, 77);  // no block slot
        writeRamp(p, 1, 8193, 1, 1, 9);   // nor here
        EXPECT_EQ(p.overruns(), 2);
        Recorder r;
        if (final) {
            p.publishFinal();
            EXPECT_EQ(p.drain(r).blocks, 8192);
            ASSERT_EQ(r.blocks.size(), 8192u);
            const Seen& last = r.blocks.back();
            EXPECT_EQ(last.n, 0);
            EXPECT_EQ(last.lost, 3);
            EXPECT_EQ(last.gap, 6);
            EXPECT_EQ(last.gapTook, 77u);
            EXPECT_EQ(last.host, 0u);
        } else {
            EXPECT_EQ(p.drain(r).blocks, 8191);
            r.blocks.clear();
            writeRamp(p, 1, 8194, 1, 3, 10);
            EXPECT_EQ(p.drain(r).blocks, 1);
            ASSERT_EQ(r.blocks.size(), 1u);
            EXPECT_EQ(r.blocks[0].n, 1);
            EXPECT_EQ(r.blocks[0].lost, 3);
            EXPECT_EQ(r.blocks[0].gap, 9);
            EXPECT_EQ(r.blocks[0].gapTook, 77u);
            EXPECT_EQ(r.blocks[0].planes[0][0], 8194.0f);
        }
    }
}

// The writer never waits for the lock: while another thread holds it, the
// writer works from its stale copy of the consumer positions (and drops what
// that copy says does not fit), and what it writes is published only by the
// next write that gets the lock.
TEST(InputPipe, BusyLockMeansStaleCopiesAndALaterPublish) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(1, 48000, 4096));  // 32768-frame ring
    platform::TryLock& slot = InputPipeProbe::slot(p);
    Recorder r;

    // Fill the ring; the analysis then empties it, but while the lock is busy
    // the writer's copy of the consumer position still says full.
    for (int i = 0; i < 64; ++i) writeRamp(p, 1, i * 512, 512);
    EXPECT_EQ(p.drain(r).blocks, 64);
    ASSERT_TRUE(slot.try_lock());
    writeRamp(p, 1, 64 * 512, 512, 7, 21);
    writeRamp(p, 1, 65 * 512, 512);
    slot.unlock();
    EXPECT_EQ(p.overruns(), 2);
    EXPECT_EQ(p.lostFrames(), 1024);
    r.blocks.clear();
    EXPECT_EQ(p.drain(r).blocks, 0);  // nothing published meanwhile
    writeRamp(p, 1, 66 * 512, 512);   // sees the empty ring: stores again
    EXPECT_EQ(p.overruns(), 2);
    EXPECT_EQ(p.drain(r).blocks, 3);
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].n, 0);
    EXPECT_EQ(r.blocks[0].lost, 512);
    EXPECT_EQ(r.blocks[0].gap, 7);
    EXPECT_EQ(r.blocks[0].gapTook, 21u);
    EXPECT_EQ(r.blocks[0].host, static_cast<std::uint64_t>(64 * 512 + 7));
    EXPECT_EQ(r.blocks[0].entry, static_cast<std::uint64_t>(64 * 512 + 3));
    EXPECT_EQ(r.blocks[1].n, 0);
    EXPECT_EQ(r.blocks[1].lost, 512);
    EXPECT_EQ(r.blocks[1].gap, 0);
    EXPECT_EQ(r.blocks[2].n, 512);
    EXPECT_EQ(r.blocks[2].lost, 0);
    EXPECT_EQ(r.blocks[2].planes[0][0], static_cast<float>(66 * 512));
    EXPECT_EQ(p.consumedFrames() + p.lostFrames(), p.deliveredFrames());

    // Stored while the lock is busy, visible only after the next write that gets it.
    ASSERT_TRUE(slot.try_lock());
    writeRamp(p, 1, 67 * 512, 512);
    writeRamp(p, 1, 68 * 512, 512);
    slot.unlock();
    r.blocks.clear();
    EXPECT_EQ(p.drain(r).blocks, 0);
    writeRamp(p, 1, 69 * 512, 512);
    EXPECT_EQ(p.drain(r).blocks, 3);
    ASSERT_EQ(r.blocks.size(), 3u);
    EXPECT_EQ(r.blocks[0].planes[0][0], static_cast<float>(67 * 512));
    EXPECT_EQ(r.blocks[1].planes[0][0], static_cast<float>(68 * 512));

    // publishFinal waits for the lock instead of skipping the publish.
    ASSERT_TRUE(slot.try_lock());
    writeRamp(p, 1, 70 * 512, 512);  // stored, not published
    std::atomic<bool> published{false};
    std::thread mainSide([&] {
        p.publishFinal();
        published.store(true);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(published.load());
    slot.unlock();
    mainSide.join();
    r.blocks.clear();
    EXPECT_EQ(p.drain(r).blocks, 1);
    EXPECT_EQ(p.consumedFrames() + p.lostFrames(), p.deliveredFrames());
}

TEST(InputPipe, MissingPlanesGiveZeros) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(5, 48000, 64));
    std::vector<float> a(16, 1.0f), b(16, 2.0f);
    const float* planes[4] = {a.data(), b.data(), a.data(), nullptr};
    p.write(planes, 4, 16, 1, 1, 0, 0);
    Recorder r;
    p.drain(r);
    ASSERT_EQ(r.blocks.size(), 1u);
    const auto& pl = r.blocks[0].planes;
    ASSERT_EQ(pl.size(), 5u);
    EXPECT_EQ(pl[1][3], 2.0f);
    for (float v : pl[3]) EXPECT_EQ(v, 0.0f);
    for (float v : pl[4]) EXPECT_EQ(v, 0.0f);
}

// A block across the end of the rings arrives as contiguous scratch planes; one
// that ends exactly there is read in place.
TEST(InputPipe, BlocksAcrossTheRingEnd) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(2, 48000, 512));
    ASSERT_EQ(p.capacity(), 32768);
    Recorder r;
    std::int64_t at = 0;
    while (at + 512 <= 32768 - 100) {
        writeRamp(p, 2, at, 512);
        at += 512;
        p.drain(r);
    }
    writeRamp(p, 2, at, 32768 - 100 - at);
    at = 32768 - 100;
    writeRamp(p, 2, at, 512);  // crosses the end
    r.blocks.clear();
    p.drain(r);
    ASSERT_EQ(r.blocks.size(), 2u);
    const Seen& cross = r.blocks[1];
    EXPECT_EQ(cross.stride, 512);  // scratch: planes of maxN
    for (std::int64_t j = 0; j < 512; ++j) {
        ASSERT_EQ(cross.planes[0][static_cast<std::size_t>(j)], static_cast<float>(at + j));
        ASSERT_EQ(cross.planes[1][static_cast<std::size_t>(j)], static_cast<float>(1000000 + at + j));
    }
    // Now a block that ends exactly at the end of the rings.
    at += 512;  // ring position 412
    while (at + 512 <= 2 * 32768 - 512) {
        writeRamp(p, 2, at, 512);
        at += 512;
        p.drain(r);
    }
    writeRamp(p, 2, at, 2 * 32768 - 512 - at);
    at = 2 * 32768 - 512;
    writeRamp(p, 2, at, 512);
    r.blocks.clear();
    p.drain(r);
    ASSERT_EQ(r.blocks.size(), 2u);
    EXPECT_EQ(r.blocks[1].stride, 32768);  // in the rings
    EXPECT_EQ(r.blocks[1].planes[0][511], static_cast<float>(at + 511));
}

TEST(InputPipe, EmptyDrainAndBacklog) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(1, 48000, 480));
    Recorder r;
    auto d = p.drain(r);
    EXPECT_EQ(d.blocks, 0);
    EXPECT_FALSE(d.quit);
    for (int i = 0; i < 10; ++i) writeRamp(p, 1, i * 480, 480);
    p.drain(r);
    EXPECT_EQ(p.maxBacklog(), 4800);
    EXPECT_DOUBLE_EQ(p.maxBacklogMs(), 100);
    EXPECT_EQ(p.backlog(), 480);
    d = p.drain(r);
    EXPECT_EQ(p.backlog(), 0);
    p.finish();
    d = p.drain(r);
    EXPECT_TRUE(d.quit);
    // Without rings nothing is handed out.
    InputPipe bare;
    writeRamp(bare, 1, 0, 16);
    EXPECT_EQ(bare.drain(r).blocks, 0);
    EXPECT_EQ(bare.delivered(), 1);
}

// Checks every block against the ramp: the position of a block's first frame
// is the frames handed out before it plus the frames reported lost.
struct RampChecker {
    std::int64_t channels;
    std::int64_t position = 0;
    std::int64_t frames = 0;
    std::int64_t lost = 0;
    std::int64_t bad = 0;
    std::chrono::microseconds delay{0};
    void process(const float* const* planes, std::int64_t channelCount, std::int64_t frameCount, std::uint64_t,
                 std::uint64_t, std::int64_t, std::int64_t lostFrames, std::uint64_t) {
        position += lostFrames;
        lost += lostFrames;
        if (channelCount != channels) ++bad;
        for (std::int64_t c = 0; c < channelCount && frameCount > 0; ++c) {
            for (std::int64_t j = 0; j < frameCount; ++j) {
                if (planes[c][j] != static_cast<float>(c * 1000000 + (position + j) % 1000000)) {
                    ++bad;
                    break;
                }
            }
        }
        position += frameCount;
        frames += frameCount;
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
    }
};

// The writer at callback pace on one thread, the analysis thread draining.
// Once it has caught up it sleeps, and each write wakes it: every block is
// analysed without a stop (which would ring on its own).
TEST(InputPipe, WriterAndAnalysisThread) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(8, 48000, 256));
    RampChecker check{8};
    AnalysisThread t;
    ASSERT_TRUE(t.startWith(p, check));
    EXPECT_FALSE(p.setUp(8, 48000, 256));  // not while a thread drains it
    std::thread writer([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::int64_t i = 0; i < 400; ++i) {
            writeRamp(p, 8, i * 256, 256);
            next += std::chrono::microseconds(1333);  // 4x real time
            std::this_thread::sleep_until(next);
        }
    });
    writer.join();
    auto analysed = [&] { return p.consumedFrames() + p.lostFrames() == p.deliveredFrames(); };
    for (std::int64_t i = 400; i < 450; ++i) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!analysed() && std::chrono::steady_clock::now() < until) std::this_thread::yield();
        ASSERT_TRUE(analysed()) << "block " << i - 1 << " was left in the pipe";
        writeRamp(p, 8, i * 256, 256);
    }
    ASSERT_TRUE(t.stop(p));
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(check.bad, 0);
    EXPECT_EQ(check.frames + check.lost, 450 * 256);
    EXPECT_EQ(p.consumedFrames() + p.lostFrames(), p.deliveredFrames());
    EXPECT_TRUE(p.setUp(8, 48000, 256));
}

// A slow analysis: the writer outruns it, callbacks are dropped, and the
// analysis learns exactly where and how many frames went missing.
TEST(InputPipe, SlowAnalysisSeesExactlyWhatWasLost) {
    InputPipe p;
    ASSERT_TRUE(p.setUp(2, 8000, 512));  // 4096-frame rings
    RampChecker check{2};
    check.delay = std::chrono::microseconds(300);
    AnalysisThread t;
    ASSERT_TRUE(t.startWith(p, check));
    std::thread writer([&] {
        for (std::int64_t i = 0; i < 3000; ++i) {
            writeRamp(p, 2, i * 64, 64);
            if (i % 4 == 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    writer.join();
    ASSERT_TRUE(t.stop(p));
    EXPECT_EQ(check.bad, 0);
    EXPECT_GT(p.overruns(), 0);
    EXPECT_EQ(check.lost, p.lostFrames());
    EXPECT_EQ(check.frames + check.lost, 3000 * 64);
}

} // namespace
} // namespace qv
