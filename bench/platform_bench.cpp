/*
 * Times one read of the host clock through qv::platform::hostTime().
 */
#include "platform/host_time.h"

#include <benchmark/benchmark.h>

static void BM_HostTime(benchmark::State& state) {
    for (auto _ : state) benchmark::DoNotOptimize(qv::platform::hostTime());
}
BENCHMARK(BM_HostTime);
