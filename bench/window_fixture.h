// The main window as the window benchmarks draw it: a controller at 1440 × 900
// whose analysis is fed 64 channels by a fast demo, with a full log.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>

#include "tests/audio/demo_setup.h"
#include "controller/controller.h"
#include "controller/main_window.h"
#include "interface/delay_strip_view.h"
#include "interface/lanes_view.h"
#include "interface/meter_bridge_view.h"
#include "qt_bench_app.h"
#include "settings/settings.h"

namespace qv::bench {

struct WindowFixture {
    std::unique_ptr<Controller> c;
    DemoSource demo;

    explicit WindowFixture(std::int64_t nch, double seconds = 30) {
        ensureApplication();
        Settings::inMemory = true;  // never the user's stored choices
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->win->setContentSize(QSize(1440, 900));
        c->layoutAll();
        test::connectDemo(*c->analysis, demo, nch, 48000, false);
        demo.runFast(seconds);
        for (auto* v : {c->meters, c->deltaMeters}) v->nch = nch;
        c->lanes->nch = nch;
        c->delayStrip->nch = nch;
        const Date start = std::chrono::system_clock::now();
        for (std::int64_t i = 0; i < c->log.maxRows(); ++i)
            c->log.add(allFaults[static_cast<std::size_t>(i % faultCount)], i % nch, i * 72, 48000,
                       start + std::chrono::milliseconds(i * 3 / 2), "glitch: step of 0.41 (limit 0.12)");
        c->running = true;
        c->refreshLog();
        c->layoutAll();
    }
    ~WindowFixture() {
        c->running = false;
        demo.onBlock = nullptr;
    }
};

}  // namespace qv::bench
