// Rendering cost of each test signal at the largest channel count and rate.
#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

#include "audio/generator.h"

namespace {

// One generator runs on through all iterations, so the signal continues from block to block and
// the cost of restart() stays out of the figure. Kind and level are set before the restart.
void BM_GeneratorFill(benchmark::State& state, qv::TestSignal kind) {
    constexpr std::int64_t channels = 64, frames = 512;
    constexpr double sr = 192000;
    auto g = std::make_unique<qv::Generator>();
    g->kind = kind;
    g->level = 0.5;
    g->restart(sr, channels);
    std::vector<float> data(static_cast<std::size_t>(channels * frames));
    std::vector<float*> planes(static_cast<std::size_t>(channels));
    for (std::int64_t c = 0; c < channels; ++c) planes[static_cast<std::size_t>(c)] = data.data() + c * frames;
    for (auto _ : state) {
        g->fill(planes.data(), channels, frames);
        // Makes the buffer visible to the outside, so that the clobber after it forces the samples
        // to be really written.
        benchmark::DoNotOptimize(data.data());
        benchmark::ClobberMemory();
    }
    // A block lasts 512 / 192000 = 2.67 ms; a fill taking 26.7 µs reads as 100.
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / sr, benchmark::Counter::kIsIterationInvariantRate);
}

// The second argument becomes the name's suffix, as in BM_GeneratorFill/pink.
BENCHMARK_CAPTURE(BM_GeneratorFill, tonePerChannel, qv::TestSignal::tonePerChannel);
BENCHMARK_CAPTURE(BM_GeneratorFill, sameTone, qv::TestSignal::sameTone);
BENCHMARK_CAPTURE(BM_GeneratorFill, pink, qv::TestSignal::pink);
BENCHMARK_CAPTURE(BM_GeneratorFill, white, qv::TestSignal::white);
BENCHMARK_CAPTURE(BM_GeneratorFill, sweep, qv::TestSignal::sweep);
BENCHMARK_CAPTURE(BM_GeneratorFill, pulse, qv::TestSignal::pulse);
BENCHMARK_CAPTURE(BM_GeneratorFill, lsb, qv::TestSignal::lsb);
BENCHMARK_CAPTURE(BM_GeneratorFill, silence, qv::TestSignal::silence);

} // namespace
