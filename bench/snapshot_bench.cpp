// Cutting one 450 ms snapshot and its 5 s overview out of a full 64-channel
// store while another thread keeps feeding the analysis, as during a run.
#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <numbers>
#include <thread>
#include <vector>

#include "controller/controller.h"
#include "platform/host_time.h"
#include "qt_bench_app.h"

namespace {

void BM_SnapshotCut(benchmark::State& state) {
    qv::bench::ensureApplication();
    const std::int64_t nch = state.range(0);
    constexpr double sr = 48000;
    constexpr std::int64_t block = 512;
    qv::Settings::inMemory = true;
    qv::Controller c(QSizeF(1440, 900));
    if (!c.analysis->setUp(nch, sr, 30, 0)) {
        state.SkipWithError("the analysis was not set up");
        return;
    }
    c.analysis->fedChannels = nch;

    // A sine per channel, 480 samples a period, so that blocks line up with it.
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(nch), std::vector<float>(480 * 16));
    for (std::int64_t ch = 0; ch < nch; ++ch)
        for (std::size_t i = 0; i < planes[0].size(); ++i)
            planes[static_cast<std::size_t>(ch)][i] = static_cast<float>(
                0.4 * std::sin(2 * std::numbers::pi * static_cast<double>(i) / 480 + static_cast<double>(ch)));
    std::vector<const float*> ptrs(static_cast<std::size_t>(nch));
    std::int64_t fed = 0;
    const auto feedOne = [&] {
        const std::size_t off = static_cast<std::size_t>(fed % 480);
        for (std::int64_t ch = 0; ch < nch; ++ch) ptrs[static_cast<std::size_t>(ch)] = planes[static_cast<std::size_t>(ch)].data() + off;
        const std::uint64_t host = qv::platform::hostTime();
        c.analysis->process(ptrs.data(), nch, block, host, host, 0, 0, 0);
        fed += block;
    };
    // Six seconds: the raw second is full and the overview has both sides.
    while (fed < 6 * 48000) feedOne();

    std::atomic<bool> done{false};
    std::thread writer([&] {
        while (!done.load(std::memory_order_relaxed)) feedOne();
    });

    const std::int64_t length = c.snapshotLength(1000, qv::Fault::dropout);
    std::int64_t cut = 0;
    std::int64_t ch = 0;
    for (auto _ : state) {
        // Just cuttable: 70 % of the stretch lies behind the newest sample.
        const std::int64_t event = c.analysis->ring.rawPos() - length;
        std::optional<qv::Snapshot> s = c.makeSnapshot(ch, event, length);
        if (s) {
            std::optional<qv::Snapshot> w = c.withWide(*s);
            benchmark::DoNotOptimize(w);
            ++cut;
        }
        ch = (ch + 1) % nch;
    }
    done.store(true);
    writer.join();
    state.counters["cut"] = benchmark::Counter(static_cast<double>(cut), benchmark::Counter::kAvgIterations);
    c.analysis->stop();
}

}  // namespace

BENCHMARK(BM_SnapshotCut)->Arg(64)->Unit(benchmark::kMicrosecond);
