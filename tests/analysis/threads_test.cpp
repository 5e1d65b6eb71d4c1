// The main thread reads, marks and hands over while the analysis runs.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "audio/generator.h"

namespace qv {
namespace {

// A second thread generates and analyses 2000 blocks while this one polls readings, marks the
// ring, drains findings and changes references. Most values read here are thrown away, because the
// concurrent access itself is what the test exercises. Only the findings and the missed count are
// judged at the end.
TEST(AnalysisThreads, MainThreadWhileAnalysing) {
    constexpr std::int64_t channels = 8;
    constexpr std::int64_t block = 256;
    Analysis a;
    a.fedChannels = channels;
    a.setUp(channels, 48000, 30, 0);
    Generator g;
    g.restart(48000, channels);
    std::vector<std::vector<float>> buf(channels, std::vector<float>(block));
    std::vector<float*> planes;
    for (auto& b : buf) planes.push_back(b.data());

    std::atomic<bool> done{false};
    std::thread analysis([&] {
        std::uint64_t host = 1'000'000'000;
        for (int i = 0; i < 2000; ++i) {  // about 10.7 s
            g.fill(planes.data(), channels, block);
            // Block 1500 alone reports 64 lost frames in the sixth argument. The host time keeps
            // its even step of 256 / 48000 s = 5,333,333 ns, so that argument is the only sign of
            // the hole.
            a.process(planes.data(), channels, block, host, host, i == 1500 ? 64 : 0, 0, 0);
            host += 5'333'333;
        }
        done.store(true, std::memory_order_release);
    });

    std::vector<RawFinding> got;
    double level = 0;
    int marks = 0;
    while (!done.load(std::memory_order_acquire)) {
        for (int c = 0; c < channels; ++c) level += a.reading(c).level;
        const std::int64_t ep = a.ring.envPos();
        if (ep > 2) {
            a.ring.markAll(ep - 1, 1 << 3);
            ++marks;
        }
        (void)a.ring.slice(0, a.ring.rawPos() - 100, 100);
        (void)a.pos.load();
        (void)a.windows.load();
        (void)a.armedMask.load();
        (void)a.carryingMask.load();
        (void)a.measuredRate.load();
        (void)a.queue.missed.load();
        auto part = a.queue.drain();
        got.insert(got.end(), part.begin(), part.end());
        // The windows advance on the other thread, so a pass may hit one of these ranges many
        // times or miss it. Nothing below may depend on how often the calls ran.
        if (a.windows.load() > 70 && a.windows.load() < 75) a.levelChanged(0.1);
        if (a.windows.load() > 80 && a.windows.load() < 82) a.calibrate();
        if (a.windows.load() > 90 && a.windows.load() < 92) a.clearReference();
        std::this_thread::yield();
    }
    // Joining first means nothing is processed any more when the queue is flushed; the last drain
    // then collects what came after the loop's final pass.
    analysis.join();
    a.queue.flushFinal();
    auto part = a.queue.drain();
    got.insert(got.end(), part.begin(), part.end());
    EXPECT_GT(marks, 0);
    // The one hole: a dropout of 64 frames; nothing else but what the hole itself explains.
    int dropouts = 0;
    for (const auto& f : got) dropouts += f.kind == 0;
    EXPECT_EQ(dropouts, 1);
    EXPECT_EQ(a.queue.missed.load(), 0);
}

} // namespace
} // namespace qv
