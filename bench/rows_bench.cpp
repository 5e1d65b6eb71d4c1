// One drain of a tick in which 64 channels report a burst: 4096 raw findings
// of mixed kinds, a moment on every channel (gaps, steps, slips and a jump of
// the whole stream measured from the ring), grouped and flushed.
#include <benchmark/benchmark.h>

#include <cmath>
#include <numbers>

#include "analysis/kinds.h"
#include "controller/controller.h"
#include "qt_bench_app.h"

namespace {

using qv::RawFinding;
namespace kind = qv::kind;

// Each channel gets 5 single findings, 9 sticky kinds four times over (36) and 23 filler glitches,
// 64 in all; 64 channels thus make 4096.
std::vector<RawFinding> burst(std::int64_t nch, std::int64_t at) {
    std::vector<RawFinding> out;
    const std::int32_t sticky[] = {kind::bits, kind::noise, kind::level, kind::routing, kind::drift, kind::dc,
                                   kind::polarity, kind::dead, kind::latency};
    for (std::int32_t ch = 0; ch < nch; ++ch) {
        // Spreads the channels over 7 neighbouring samples, so that one moment does not fall on
        // exactly the same sample everywhere: channel 8 lies at at + 1.
        const std::int64_t s = at + ch % 7;
        out.push_back({.kind = kind::gap, .channel = ch, .sample = s, .value = 2, .extra = 96});
        out.push_back({.kind = kind::glitch, .channel = ch, .sample = s + 1000, .value = 0.3, .extra = 0.05, .how = 0, .aux = 17, .block = 512});
        out.push_back({.kind = kind::glitch, .channel = ch, .sample = s + 2000, .value = 0.3, .extra = 0.05, .how = 2, .aux = ch % 5 - 2.0, .block = 512});
        // Uses at, not s: the jump hits every channel on the same sample, the one where the ring's
        // tones are shifted.
        out.push_back({.kind = kind::glitch, .channel = ch, .sample = at + 3000, .value = 0.4, .extra = 0.05, .how = 1, .aux = 0, .block = 512});
        out.push_back({.kind = kind::clip, .channel = ch, .sample = s + 2500, .value = 1});
        for (std::int32_t k : sticky)
            for (int i = 0; i < 4; ++i)
                out.push_back({.kind = k, .channel = ch, .sample = s, .value = k == kind::dead ? -150.0 : 1.0, .extra = 0});
        // Every channel starts at a multiple of 64, so padding to the next multiple gives each the
        // same count.
        while (out.size() % 64 != 0)
            out.push_back({.kind = kind::glitch, .channel = ch, .sample = s + 4000, .value = 2, .extra = 0.05, .how = 3});
    }
    return out;
}

void BM_DrainFindings(benchmark::State& state) {
    qv::bench::ensureApplication();
    const std::int64_t nch = state.range(0);
    qv::Settings::inMemory = true;
    qv::Controller c(QSizeF(1440, 900));
    c.settings.setWriteLog(false);
    qv::Analysis& a = *c.analysis;
    a.setUp(nch, 48000, 30, 0);
    // Must follow setUp(), which clears the mask.
    a.carryingMask = ~0ull;
    const std::int64_t at = 20000;
    // The tones, shifted by 512 samples at the jump.
    for (std::int64_t ch = 0; ch < nch; ++ch) {
        // Phase step per sample of the channel's tone. The phase runs on u up to sample 22999 and
        // on u + 512 from 23000, which is at + 3000.
        const double w = 2 * std::numbers::pi * a.toneFrequency(ch) / 48000;
        for (std::int64_t u = 0; u < 40000; ++u)
            a.ring.putRaw(ch, u, static_cast<float>(0.1 * std::cos(w * static_cast<double>(u < at + 3000 ? u : u + 512))));
    }
    // Moves the write position once, after every channel has been written at the same positions.
    a.ring.skipRaw(40000);
    const std::vector<RawFinding> findings = burst(nch, at);
    c.running = true;
    for (auto _ : state) {
        state.PauseTiming();
        // Everything an earlier drain left behind is cleared outside the timing, so each iteration
        // groups the same burst from the same state.
        c.log.clear();
        c.sticky.clear();
        c.candidates.clear();
        c.decay.clear();
        c.pendingSnapshots.clear();
        c.snapshotBudget = 0;
        for (std::size_t i = 0; i < findings.size(); ++i) {
            a.queue.push(findings[i]);
            // Flushes after every lcap pushes; the flush behind the loop takes any remainder.
            if ((i + 1) % qv::FindingQueue::lcap == 0) a.queue.flush();
        }
        a.queue.flush();
        // Matches the analysis position to the 40000 samples in the ring.
        a.pos = 40000;
        state.ResumeTiming();
        c.drainFindings();
        c.flushAllHeld();
        benchmark::DoNotOptimize(c.log.entries().size());
    }
    c.running = false;
    // The log is cleared at the start of an iteration, so this is the row count of the last one
    // alone.
    state.counters["rows"] = static_cast<double>(c.log.entries().size());
}

}  // namespace

BENCHMARK(BM_DrainFindings)->Arg(64)->Unit(benchmark::kMillisecond);
