// One interface tick of a running 64-channel fast demo whose log is full:
// every pull, text and list refresh of the tick, with the window not shown so
// that no drawing is measured.
#include <benchmark/benchmark.h>

#include "controller/controller.h"
#include "controller/main_window.h"
#include "qt_bench_app.h"

namespace {

void BM_ControllerTick(benchmark::State& state) {
    qv::bench::ensureApplication();
    const std::int64_t nch = state.range(0);
    qv::Settings::inMemory = true;
    qv::Controller c(QSizeF(1440, 900));
    c.layoutAll();
    c.startDemo(nch, 30);
    const qv::Date start = std::chrono::system_clock::now();
    std::int64_t i = 0;
    const auto addRow = [&] {
        c.log.add(qv::allFaults[static_cast<std::size_t>(i % qv::faultCount)], i % nch, i * 72, 48000,
                  start + std::chrono::milliseconds(i * 3 / 2), "glitch: step of 0.41 (limit 0.12)");
        ++i;
    };
    while (static_cast<std::int64_t>(c.log.entries().size()) < c.log.maxRows()) addRow();
    c.tick();
    // A new row every tick: the list is rebuilt each time, as in a busy run.
    for (auto _ : state) {
        addRow();
        c.tick();
        benchmark::DoNotOptimize(c.visible.get());
    }
    c.stop();
}

}  // namespace

BENCHMARK(BM_ControllerTick)->Arg(64)->Unit(benchmark::kMillisecond);
