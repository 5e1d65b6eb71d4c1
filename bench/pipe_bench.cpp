// The demo through the analysis in fast mode, and the capture pipe's throughput.
#include <benchmark/benchmark.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#include "analysis/analysis.h"
#include "audio/demo_source.h"
#include "audio/input_pipe.h"

namespace {

// Runs the demo source straight into the analysis on the benchmark's own thread, so the figure
// covers rendering and analysis of one step together.
void BM_DemoRunFast(benchmark::State& state) {
    const std::int64_t channels = state.range(0);
    auto analysis = std::make_unique<qv::Analysis>();
    auto demo = std::make_unique<qv::DemoSource>();
    // The switches of a demo run with the tone script.
    analysis->loopback = true;
    // These fields are set before setUp(), which derives the active threshold from loopback and
    // outLevel and the slew limits from fedChannels; a later change to them would not reach those
    // values by itself.
    analysis->fedChannels = channels;
    analysis->outLevel = 0.1;
    analysis->anchors = demo->anchors;
    analysis->setUp(channels, 48000, 30, 0);
    demo->setUp(channels, 48000, 0.1);
    qv::Analysis& a = *analysis;
    // The callback keeps a plain reference to the analysis. demo is declared after analysis and so
    // is destroyed first, which keeps the reference valid for as long as the callback exists.
    demo->onBlock = [&a](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t host,
                         std::int64_t gap) { a.process(planes, n, frames, host, host, gap, 0, 0); };
    for (auto _ : state) {
        demo->step();
        // Keep the finding queue from filling: the main thread drains it each tick.
        if ((demo->pos & 0x3FFF) < 512) benchmark::DoNotOptimize(a.queue.drain());
    }
    // Each iteration stands for 512 / 48000 = 10.67 ms of audio, so a step that takes 0.1067 ms
    // reads as 100 times real time.
    state.counters["x_realtime"] = benchmark::Counter(512.0 / 48000.0, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DemoRunFast)->Arg(16)->Arg(64)->Unit(benchmark::kMicrosecond);

// Has the process() signature that drain() calls but does next to nothing, so that the time
// measured is the pipe's. Reading the last sample gives the drained data a visible use.
struct NoOpAnalysis {
    float sum = 0;
    void process(const float* const* planes, std::int64_t channels, std::int64_t frames, std::uint64_t, std::uint64_t,
                 std::int64_t, std::int64_t, std::uint64_t) {
        if (frames > 0 && channels > 0) sum += planes[channels - 1][frames - 1];
    }
};

// The benchmark thread writes while a second thread drains, so both sides contend as in a run.
void BM_PipeWriteDrain(benchmark::State& state) {
    const std::int64_t channels = state.range(0), frames = 256;
    constexpr double sr = 192000;
    qv::InputPipe pipe;
    pipe.setUp(channels, sr, frames);
    std::vector<float> data(static_cast<std::size_t>(channels * frames), 0.25f);
    std::vector<const float*> planes(static_cast<std::size_t>(channels));
    for (std::int64_t c = 0; c < channels; ++c) planes[static_cast<std::size_t>(c)] = data.data() + c * frames;
    std::atomic<bool> stop{false};
    NoOpAnalysis sink;
    std::thread drainer([&] {
        // Relaxed order is enough: the flag only ends the loop, and join() orders everything else.
        while (!stop.load(std::memory_order_relaxed)) {
            if (pipe.drain(sink).blocks == 0) std::this_thread::yield();
        }
        // Takes what arrived between the last empty drain and the stop flag.
        pipe.drain(sink);
    });
    const std::int64_t room = pipe.capacity() / 2;
    for (auto _ : state) {
        // Keep the writer inside the ring: this measures the pipe, not its drops.
        if (pipe.deliveredFrames() - pipe.consumedFrames() - pipe.lostFrames() > room) {
            pipe.publishFinal();  // a publish the busy lock held back
            while (pipe.deliveredFrames() - pipe.consumedFrames() - pipe.lostFrames() > room) std::this_thread::yield();
        }
        pipe.write(planes.data(), channels, frames, 0, 0, 0, 0);
    }
    // A publish still held back would leave the wait below short of the delivered count, so it is
    // forced out first.
    pipe.publishFinal();
    while (pipe.consumedFrames() + pipe.lostFrames() < pipe.deliveredFrames()) std::this_thread::yield();
    stop.store(true);
    // sink.sum is a plain float written by the drainer, so it may be read only after the join.
    drainer.join();
    benchmark::DoNotOptimize(sink.sum);
    state.counters["lost"] = static_cast<double>(pipe.lostFrames());
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(frames) / sr, benchmark::Counter::kIsIterationInvariantRate);
}
// Wall time is the base because the writer may spend part of an iteration yielding to the drainer.
BENCHMARK(BM_PipeWriteDrain)->Arg(64)->UseRealTime();

} // namespace
