// Figures for the findings log: rebuilding a report from a full CSV log, and
// adding rows to a log that is at its row limit.
#include "findings/log.h"

#include <benchmark/benchmark.h>

#include <string>

namespace {

const qv::Date start = qv::Date(std::chrono::seconds(1706700000));

// One row of every kind in turn, some about many channels, some cleared.
void fill(qv::Log& log, int rows) {
    for (int i = 0; i < rows; ++i) {
        const auto kind = qv::allFaults[static_cast<std::size_t>(i % qv::faultCount)];
        const auto at = start + std::chrono::milliseconds(37 * i);
        qv::LogAddOptions o{.value = 0.5 * i, .cleared = i % 23 == 0};
        if (i % 5 == 0) o.members = std::vector<std::int64_t>{0, 1, 2, 3, 6};
        log.add(kind, i % 5 == 0 ? -1 : i % 16, 480 * i, 48000, at,
                "shifted +12 samples, 12 samples into a 512-frame input buffer, and back 500 samples later"
                " \u2014 row " + std::to_string(i),
                o);
    }
}

void BM_ReportFromCSV(benchmark::State& state) {
    qv::Log log;
    fill(log, 20000);
    std::string csv = "# Input           : bench\n# Status          : stopped\n";
    csv += log.csv(start, [](const qv::Entry& e) { return qv::timecodeDate(e.wallClock, 25); });
    for (auto _ : state) {
        std::string report = qv::Log::reportFromCSV(csv);
        benchmark::DoNotOptimize(report.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(csv.size()));
}
BENCHMARK(BM_ReportFromCSV)->Unit(benchmark::kMillisecond);

void BM_LogAdd(benchmark::State& state) {
    qv::Log log;
    fill(log, 20000);
    std::int64_t i = 20000;
    for (auto _ : state) {
        ++i;
        log.add(qv::Fault::glitch, i % 16, 480 * i, 48000, start, "step of 0.5, and back 3 samples later",
                {.value = 0.5});
    }
    benchmark::DoNotOptimize(log.lastSerial());
}
BENCHMARK(BM_LogAdd);

} // namespace
