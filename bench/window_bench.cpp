// The whole root view of the main window drawn into an image, every view fed
// with 64 channels of real analysis data and a full log.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "audio/demo_setup.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "interface/counts_view.h"
#include "interface/delay_strip_view.h"
#include "interface/flipped_view.h"
#include "interface/lanes_view.h"
#include "interface/meter_bridge_view.h"
#include "qt_bench_app.h"

namespace {

void BM_WindowDraw(benchmark::State& state) {
    qv::bench::ensureApplication();
    const std::int64_t nch = state.range(0);
    qv::Settings::inMemory = true;
    qv::Controller c(QSizeF(1440, 900));
    c.win->setContentSize(QSize(1440, 900));
    c.layoutAll();
    qv::DemoSource demo;
    qv::test::connectDemo(*c.analysis, demo, nch, 48000, false);
    demo.runFast(30);
    for (auto* v : {c.meters, c.deltaMeters}) v->nch = nch;
    c.lanes->nch = nch;
    c.delayStrip->nch = nch;
    const qv::Date start = std::chrono::system_clock::now();
    for (std::int64_t i = 0; i < c.log.maxRows(); ++i)
        c.log.add(qv::allFaults[static_cast<std::size_t>(i % qv::faultCount)], i % nch, i * 72, 48000,
                  start + std::chrono::milliseconds(i * 3 / 2), "glitch: step of 0.41 (limit 0.12)");
    c.running = true;
    c.refreshLog();
    c.layoutAll();
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        c.root->render(&p);
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
    c.running = false;
    demo.onBlock = nullptr;
}

}  // namespace

BENCHMARK(BM_WindowDraw)->Arg(64)->Unit(benchmark::kMillisecond);
