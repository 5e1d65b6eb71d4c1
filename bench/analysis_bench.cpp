#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "analysis/ring.h"

namespace {

// The analysis' writes into the ring for blocks of 512 frames: every raw
// sample, and the envelope close at every bucket end.
void BM_RingWrite(benchmark::State& state) {
    constexpr std::int64_t channels = 64;
    constexpr double sr = 192000;
    constexpr std::int64_t block = 512;
    qv::Ring ring;
    ring.setUp(channels, sr, 30, 0);
    const std::int64_t bucket = ring.bucket();
    std::vector<float> x(block);
    for (std::int64_t i = 0; i < block; ++i) x[i] = 0.1f * std::sin(0.05f * static_cast<float>(i));
    std::int64_t inBucket = 0;
    for (auto _ : state) {
        const std::int64_t base = ring.rawPos();
        std::int64_t off = 0;
        while (off < block) {
            const std::int64_t len = std::min(bucket - inBucket, block - off);
            for (std::int64_t c = 0; c < channels; ++c) {
                for (std::int64_t i = off; i < off + len; ++i) ring.putRaw(c, base + i, x[i]);
            }
            inBucket += len;
            off += len;
            if (inBucket == bucket) {
                for (std::int64_t c = 0; c < channels; ++c) ring.putEnv(c, ring.envPos(), -0.1f, 0.1f, 0.07f);
                ring.stepEnv();
                ring.clearEnv(ring.envPos());
                inBucket = 0;
            }
        }
        ring.skipRaw(block);
        benchmark::ClobberMemory();
    }
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(block) / sr, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_RingWrite);

} // namespace

#include <numeric>

#include "analysis/analysis.h"
#include "audio/generator.h"
#include "audio/tone.h"

namespace {

// The whole per-block analysis of the tone-per-channel signal in blocks of
// 512, after settling; args: channels, rate.
void BM_AnalysisProcess(benchmark::State& state) {
    const auto channels = static_cast<std::int64_t>(state.range(0));
    const auto sr = static_cast<double>(state.range(1));
    constexpr std::int64_t block = 512;
    // A few seconds of signal rendered once and fed in a loop; whole windows
    // long so that the loop joins without a seam.
    const std::int64_t window = qv::Tone::windowSize(sr);
    const std::int64_t span = std::lcm(window, block) * 2;  // a multiple of both
    qv::Generator gen;
    gen.kind = qv::TestSignal::tonePerChannel;
    gen.level = 0.1;
    gen.restart(sr, channels);
    std::vector<std::vector<float>> sig(static_cast<std::size_t>(channels), std::vector<float>(static_cast<std::size_t>(span)));
    std::vector<float*> w;
    for (auto& s : sig) w.push_back(s.data());
    gen.fill(w.data(), channels, span);

    qv::Analysis a;
    a.fedChannels = channels;
    a.outLevel = 0.1;
    a.setUp(channels, sr, 30, 0);
    std::vector<const float*> planes(static_cast<std::size_t>(channels));
    std::int64_t at = 0;
    std::uint64_t host = 1'000'000'000;
    auto feed = [&] {
        for (std::int64_t c = 0; c < channels; ++c) planes[c] = sig[c].data() + at;
        a.process(planes.data(), channels, block, host, host, 0, 0, 0);
        (void)a.queue.drain();
        host += static_cast<std::uint64_t>(block / sr * 1e9);
        at += block;
        if (at >= span) at = 0;
    };
    // settle: past the half second, the jump detector armed, the reference taken
    const auto settleBlocks = static_cast<std::int64_t>(6 * sr / block);
    for (std::int64_t i = 0; i < settleBlocks; ++i) feed();
    for (auto _ : state) feed();
    state.counters["x_realtime"] =
        benchmark::Counter(static_cast<double>(block) / sr, benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_AnalysisProcess)->Args({2, 48000})->Args({64, 48000})->Args({64, 192000});

} // namespace
