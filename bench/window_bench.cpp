// The whole root view of the main window drawn into an image, every view fed
// with 64 channels of real analysis data and a full log.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include "interface/flipped_view.h"
#include "window_fixture.h"

namespace {

void BM_WindowDraw(benchmark::State& state) {
    qv::bench::WindowFixture w(state.range(0));
    QImage image(1440, 900, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        QPainter p(&image);
        w.c->root->render(&p);
        p.end();
        benchmark::DoNotOptimize(image.bits());
    }
}

}  // namespace

BENCHMARK(BM_WindowDraw)->Arg(64)->Unit(benchmark::kMillisecond);
