// A controller whose analysis is set up but fed by hand: raw findings go
// through the real finding queue, the analysis position is set by the test.
#pragma once

#include <gtest/gtest.h>

#include <QSizeF>
#include <memory>
#include <string>
#include <vector>

#include "analysis/kinds.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"

namespace qv::test {

class RowsTest : public ::testing::Test {
protected:
    static constexpr double sr = 48000;
    std::unique_ptr<Controller> c;

    void SetUp() override {
        clearStore();
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        setUpAnalysis(16);
        c->running = true;
    }
    void TearDown() override {
        c->running = false;
        c.reset();
    }
    void setUpAnalysis(std::int64_t nch) {
        ASSERT_TRUE(c->analysis->setUp(nch, sr, 30, 0));
        c->analysis->fedChannels = nch;
    }
    void push(const RawFinding& f) { c->analysis->queue.push(f); }
    // One drain of everything pushed, at analysis position `pos`.
    void drainAt(std::int64_t pos) {
        c->analysis->queue.flush();
        c->analysis->pos = pos;
        c->drainFindings();
    }
    std::vector<Entry> rows() const { return {c->log.entries().begin(), c->log.entries().end()}; }
    std::int64_t count(Fault k) const { return c->log.counts()[static_cast<std::size_t>(rawValue(k))]; }
};

inline RawFinding gapAt(std::int32_t ch, std::int64_t sample, double samples) {
    return {.kind = kind::gap, .channel = ch, .sample = sample, .value = samples / 48.0, .extra = samples};
}

inline RawFinding glitchAt(std::int32_t ch, std::int64_t sample, GlitchHow how, double value, double aux = 0,
                           double limit = 0.05, std::int32_t block = 512) {
    return {.kind = kind::glitch, .channel = ch, .sample = sample, .value = value, .extra = limit,
            .how = rawValue(how), .aux = aux, .block = block};
}

}  // namespace qv::test
