// The output and input callbacks' own work per cycle, outside JACK: 64
// channels at 192 kHz in 256-frame buffers. Target: each under 2 % of a
// cycle (1.33 ms), i.e. x_realtime above 50.
#include "audio/input.h"
#include "audio/input_pipe.h"
#include "audio/output.h"
#include "platform/host_time.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr double rate = 192000;
constexpr std::uint32_t frames = 256;

namespace pa = qv::platform::audio;

// Calls render() as the audio callback would, cycle after cycle with advancing time stamps, into
// buffers allocated beforehand.
void BM_OutputRender(benchmark::State& state) {
    const auto n = static_cast<std::int64_t>(state.range(0));
    qv::Output out;
    out.sr = rate;
    out.gen.kind = qv::TestSignal::tonePerChannel;
    out.gen.restart(rate, n);
    qv::CycleShare share;
    // The length of a cycle in nanoseconds: 256 / 192000 s gives 1333333 after truncation.
    share.reset(static_cast<std::uint64_t>(frames / rate * 1e9));
    out.cycle = &share;
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(n), std::vector<float>(frames));
    std::vector<float*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    double t = 0;
    for (auto _ : state) {
        // The host time lies 1 ms ahead of now, as for a buffer that is still to be played.
        const pa::TimeStamp ts{t, qv::platform::hostTime() + 1'000'000, pa::sampleTimeValid | pa::hostTimeValid};
        out.render(ts, frames, ptrs.data(), static_cast<std::uint32_t>(n));
        benchmark::DoNotOptimize(ptrs[0][0]);
        // Sample times follow on without a gap, so that no cycle looks like a jump in the stream.
        t += frames;
    }
    state.counters["x_realtime"] =
        benchmark::Counter(frames / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_OutputRender)->Arg(64);

// Lets drain() empty the pipe at no cost for analysis.
struct NullSink {
    void process(const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::uint64_t, std::int64_t,
                 std::int64_t, std::uint64_t) noexcept {}
};

// Measures the copy out of the ports together with capture() and the pipe write behind it. The
// input's fields are filled in by hand, with no device opened.
void BM_InputCapture(benchmark::State& state) {
    const auto n = static_cast<std::int64_t>(state.range(0));
    qv::Input in;
    in.channels = n;
    in.sr = rate;
    in.maxFrames = 8192;
    // Host ticks are nanoseconds here: 1e9 / 192000 = 5208.3 per frame.
    in.ticksPerFrame = 1e9 / rate;
    // Each channel buffer holds maxFrames samples, well above the 256 copied in per cycle.
    in.abl.assign(static_cast<std::size_t>(n), std::vector<float>(in.maxFrames));
    in.chPtrs.assign(static_cast<std::size_t>(n), nullptr);
    qv::CycleShare share;
    share.reset(static_cast<std::uint64_t>(frames / rate * 1e9));
    in.cycle = &share;
    qv::InputPipe pipe;
    pipe.setUp(n, rate, in.maxFrames);
    // The pipe's address is handed over as the context with which the callback finds its pipe.
    in.setOnAudio(&qv::InputPipe::writeTo, &pipe);
    // What the server hands over: the ports' buffers, copied in by the pull.
    std::vector<std::vector<float>> ports(static_cast<std::size_t>(n), std::vector<float>(frames, 0.25f));
    NullSink sink;
    double t = 0;
    std::int64_t i = 0;
    for (auto _ : state) {
        const std::uint64_t entry = qv::platform::hostTime();
        for (std::size_t c = 0; c < ports.size(); ++c)
            std::memcpy(in.abl[c].data(), ports[c].data(), frames * sizeof(float));
        // The buffer's host time lies 2 ms before entry, since captured audio is already past when
        // the callback runs.
        in.capture(pa::TimeStamp{t, entry - 2'000'000, pa::sampleTimeValid | pa::hostTimeValid}, frames, entry);
        t += frames;
        // 64 cycles are 16384 frames, about 85 ms of audio. Draining in such batches empties the
        // pipe regularly and spreads the cost of pausing the timer over many cycles.
        if (++i % 64 == 0) {
            // The analysis thread's side, kept out of the figure.
            state.PauseTiming();
            pipe.drain(sink);
            state.ResumeTiming();
        }
    }
    state.counters["x_realtime"] =
        benchmark::Counter(frames / rate, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_InputCapture)->Arg(64);

} // namespace
