// Drawing the log list (scrolled to the middle of its rows) and the timeline
// of a full log into an offscreen image of the window's minimum size.
#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>
#include <QRegion>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "findings/log.h"
#include "interface/log_list.h"
#include "interface/timeline_view.h"
#include "qt_bench_app.h"

namespace {

using qv::bench::ensureApplication;
using qv::bench::minHeight;
using qv::bench::minWidth;

// A full log of a one-hour run: every kind, on 16 channels and the device, evenly spread.
qv::EntryRows rowsOfRun(std::int64_t n, qv::Date start, double seconds) {
    qv::Log log;
    // The limit is raised to n before the first row goes in, so that the log keeps all of them.
    log.setMaxRows(n);
    for (std::int64_t i = 0; i < n; ++i) {
        // 20000 rows over 3600 s lie 0.18 s apart: row 10000 falls at 1800 s and the last one at
        // 3599.82 s, just inside the run.
        const double at = seconds * double(i) / double(n);
        const auto kind = qv::Fault(int(i % qv::faultCount));
        // Runs from -1 to 15, where -1 is a row about the device and not a channel: rows 0, 17, 34
        // and so on.
        const std::int64_t channel = i % 17 - 1;
        qv::LogAddOptions options;
        options.cleared = i % 23 == 0;
        log.add(kind, channel, std::int64_t(at * 48000), 48000,
                start + std::chrono::duration_cast<qv::Date::duration>(std::chrono::duration<double>(at)),
                "finding number " + std::to_string(i) + " with a description of usual length", options);
    }
    // Copies the entries into a shared vector, because the log itself ends with this function.
    return std::make_shared<const std::vector<qv::Entry>>(log.entries().begin(), log.entries().end());
}

// Draws only the strip of the list that a window would show, not its full height.
void BM_LogListDraw(benchmark::State& state) {
    ensureApplication();
    const qv::Date start = std::chrono::system_clock::now();
    qv::LogList list;
    list.resize(minWidth, minHeight);
    list.setRows(rowsOfRun(state.range(0), start, 3600));
    list.selected = state.range(0) / 2;
    // The height is read after setRows(), once the list knows its rows. For a list 400000 high the
    // strip starts at 200000 - 390 = 199610.
    const int top = list.height() / 2 - minHeight / 2;
    const QRegion visible(0, top, minWidth, minHeight);
    QImage image(minWidth, minHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // The strip's top left corner lands at the image's origin. DrawChildren alone leaves out
        // the window background that render() would draw by default.
        list.render(&image, QPoint(0, 0), visible, QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_LogListDraw)->Arg(20000)->Unit(benchmark::kMillisecond);

void BM_TimelineDraw(benchmark::State& state) {
    ensureApplication();
    const qv::Date start = std::chrono::system_clock::now();
    qv::TimelineView timeline;
    timeline.resize(minWidth, minHeight);
    // The same start and length as the rows were made with, so that they spread over the whole
    // timeline.
    timeline.start = start;
    timeline.duration = 3600;
    timeline.entries = rowsOfRun(state.range(0), start, 3600);
    timeline.selected = state.range(0) / 2;
    QImage image(minWidth, minHeight, QImage::Format_ARGB32_Premultiplied);
    for (auto _ : state) {
        // An empty region means the whole widget.
        timeline.render(&image, QPoint(0, 0), QRegion(), QWidget::DrawChildren);
        benchmark::DoNotOptimize(image.constBits());
    }
}
BENCHMARK(BM_TimelineDraw)->Arg(20000)->Unit(benchmark::kMillisecond);

}  // namespace
