// Drawing the waveform lanes and the meter bridge of 64 channels into an
// offscreen image of the window's minimum size.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <cstdlib>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "audio/generator.h"
#include "interface/lanes_view.h"
#include "interface/meter_bridge_view.h"

namespace {

constexpr int minWidth = 1080;
constexpr int minHeight = 780;

void ensureApplication() {
    if (QApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    static int argc = 1;
    static char name[] = "quorvadel_bench";
    static char* argv[] = {name, nullptr};
    static QApplication app(argc, argv);
}

// An analysis whose ring holds a full 30 s of the generator's tones on every channel.
std::shared_ptr<qv::Analysis> fullRun(std::int64_t nch, double seconds) {
    constexpr double sr = 48000;
    constexpr std::int64_t block = 1024;
    auto a = std::make_shared<qv::Analysis>();
    a->outLevel = 0.1;
    a->fedChannels = nch;
    a->setUp(nch, sr, 30, 0);
    qv::Generator g;
    g.level = 0.1;
    g.restart(sr, nch);
    std::vector<std::vector<float>> planes(static_cast<std::size_t>(nch), std::vector<float>(block));
    std::vector<float*> ptrs;
    for (auto& p : planes) ptrs.push_back(p.data());
    std::uint64_t host = 1'000'000'000;
    const auto blocks = static_cast<std::int64_t>(seconds * sr / block);
    for (std::int64_t b = 0; b < blocks; ++b) {
        g.fill(ptrs.data(), nch, block);
        a->process(ptrs.data(), nch, block, host, host, 0, 0, 0);
        host += static_cast<std::uint64_t>(block * 1e9 / sr);
    }
    return a;
}

void BM_LanesDraw(benchmark::State& state) {
    ensureApplication();
    const std::int64_t nch = state.range(0);
    const auto a = fullRun(nch, 31);
    qv::LanesView view;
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
BENCHMARK(BM_LanesDraw)->Arg(64)->Unit(benchmark::kMillisecond);

void BM_MeterBridgeDraw(benchmark::State& state) {
    ensureApplication();
    const std::int64_t nch = state.range(0);
    const auto a = fullRun(nch, 2);
    qv::MeterBridgeView view;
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
BENCHMARK(BM_MeterBridgeDraw)->Arg(64)->Unit(benchmark::kMillisecond);

}  // namespace
