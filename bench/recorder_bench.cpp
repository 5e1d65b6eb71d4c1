// One movie frame of a full window: a 1440 × 900 tree of the kit's real
// views, fed by a fast 64-channel demo through the analysis, drawn at 2 pixels
// per point and encoded. The goal is under 40 ms, so a live movie keeps 25
// frames a second.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "analysis/analysis.h"
#include "app/recorder/recorder.h"
#include "audio/demo_setup.h"
#include "audio/demo_source.h"
#include "interface/lanes_view.h"
#include "interface/meter_bridge_view.h"
#include "qt_bench_app.h"

namespace {

void BM_RecordFrame(benchmark::State& state) {
    qv::bench::ensureApplication();
    constexpr std::int64_t nch = 64;
    constexpr int width = 1440;
    constexpr int height = 900;
    auto analysis = std::make_shared<qv::Analysis>();
    qv::DemoSource demo;
    qv::test::connectDemo(*analysis, demo, nch, 48000, false);
    demo.advance(2);

    QWidget root;
    root.resize(width, height);
    auto* lanes = new qv::LanesView(&root);
    lanes->setGeometry(0, 0, width, 640);
    lanes->analysis = analysis;
    lanes->nch = nch;
    auto* meters = new qv::MeterBridgeView(&root);
    meters->setGeometry(0, 640, width, height - 640);
    meters->analysis = analysis;
    meters->nch = nch;

    QTemporaryDir dir;
    auto recorder = qv::Recorder::make(&root, dir.filePath(QStringLiteral("bench.mp4")).toStdString(), 25, 2, false);
    if (!recorder) {
        state.SkipWithError("the recorder could not be made");
        return;
    }
    std::int64_t frame = 0;
    for (auto _ : state) {
        state.PauseTiming();
        demo.advance(2 + static_cast<double>(frame) / 25);
        state.ResumeTiming();
        recorder->capture(static_cast<double>(frame) / 25);
        ++frame;
    }
    recorder->finish();
}
BENCHMARK(BM_RecordFrame)->Name("BM_RecordFrame/1440x900")->Unit(benchmark::kMillisecond);

}  // namespace
