// Drawing the waveform lanes and the meter bridge of 64 channels into an
// offscreen image of the window's minimum size.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <cstdint>
#include <memory>

#include "analysis/analysis.h"
#include "interface/lanes_view.h"
#include "interface/meter_bridge_view.h"
#include "tests/interface/views/tone_run.h"
#include "qt_bench_app.h"

namespace {

using qv::bench::ensureApplication;
using qv::bench::minHeight;
using qv::bench::minWidth;

// An analysis whose ring holds `seconds` (at most 30 s) of the generator's tones on every channel.
std::shared_ptr<qv::Analysis> fullRun(std::int64_t nch, double seconds) {
    constexpr std::int64_t block = 1024;
    qv::viewtest::ToneRun run(nch, nch, 0.1, block);
    run.play(static_cast<std::int64_t>(seconds * qv::viewtest::sr / block));
    return run.a;
}

// Draws a view of `nch` channels (the benchmark's argument) after `seconds` of audio.
template <class View>
void drawChannels(benchmark::State& state, double seconds) {
    ensureApplication();
    const std::int64_t nch = state.range(0);
    const auto a = fullRun(nch, seconds);
    View view;
    view.resize(minWidth, minHeight);
    view.analysis = a;
    view.nch = nch;
    QImage image(minWidth, minHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        view.paint(p);
        p.end();
        benchmark::DoNotOptimize(image.constBits());
    }
}

void BM_LanesDraw(benchmark::State& state) { drawChannels<qv::LanesView>(state, 31); }
BENCHMARK(BM_LanesDraw)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_MeterBridgeDraw(benchmark::State& state) { drawChannels<qv::MeterBridgeView>(state, 2); }
BENCHMARK(BM_MeterBridgeDraw)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
