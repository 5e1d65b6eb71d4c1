// One movie frame of the main window at 1440 × 900, its views fed by a fast
// 64-channel demo through the analysis, drawn at 2 pixels per point and
// encoded. The goal is under 40 ms, so a live movie keeps 25
// frames a second.
#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QWidget>

#include <cstdint>
#include <memory>

#include "app/recorder/recorder.h"
#include "interface/flipped_view.h"
#include "window_fixture.h"

namespace {

void BM_RecordFrame(benchmark::State& state) {
    qv::bench::WindowFixture w(64, 2);
    QWidget& root = *w.c->root;
    qv::DemoSource& demo = w.demo;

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
