// A fast 16-channel demo run through the analysis and the controller's
// findings pipeline: every scripted fault becomes its row once, on its channel
// or as one whole-stream row, at its time, and no row is left unexplained.
#include <gtest/gtest.h>

#include <QSizeF>
#include <cstdio>

#include "tests/audio/demo_setup.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"

namespace qv {
namespace {

constexpr double sr = 48000;

std::string describe(const Entry& e) {
    char buf[300];
    std::snprintf(buf, sizeof buf, "kind %d channel %lld at %.4f s: %s", rawValue(e.kind),
                  static_cast<long long>(e.channel), static_cast<double>(e.sample) / sr, e.text.c_str());
    return buf;
}

// One scripted fault: exactly one row of `kind` on `channel` between `from` and `to` seconds.
struct Expect {
    Fault kind;
    std::int64_t channel;
    double from, to;
};

TEST(RowsOfADemoRun, EachScriptedFaultOnceAndNothingElse) {
    test::clearStore();
    Controller c(QSizeF(1440, 900));
    c.settings.setWriteLog(false);
    constexpr std::int64_t nch = 16, spare = nch - 1;
    c.demo = std::make_unique<DemoSource>();
    test::connectDemo(*c.analysis, *c.demo, nch, sr, false);
    c.running = true;
    c.runStartPos = 0;
    // The fast demo run's pass: drain, end lasting faults, write what is due.
    c.demo->runFast(60, [&c] {
        c.drainFindings();
        c.expireSticky();
        c.flushDrops(false);
    });
    c.drainFindings();
    c.flushAllHeld();
    c.running = false;
    c.demo.reset();

    std::vector<Expect> table;
    for (int m = 1; m <= 5; ++m) table.push_back({Fault::dropout, -1, 11.0 * m, 11.0 * m + 0.03});
    for (int k = 1; k <= 19; ++k)
        if (k % nch != spare) table.push_back({Fault::gap, k % nch, 3.0 * k - 0.001, 3.0 * k + 0.001});
    table.push_back({Fault::gap, 0, 40.0, 40.001});
    table.push_back({Fault::dead, spare, 20.0, 20.05});
    for (int k = 1; k <= 8; ++k)
        if ((3 * k) % nch != spare) table.push_back({Fault::glitch, (3 * k) % nch, 7.0 * k - 0.001, 7.0 * k + 0.005});
    // The phase steps hit every live channel at once: one whole-stream row each.
    for (double t : {13.5, 26.5, 39.5, 52.5}) table.push_back({Fault::glitch, -1, t - 0.001, t + 0.005});
    for (int k = 1; k <= 3; ++k)
        if ((5 * k) % nch != spare) table.push_back({Fault::clip, (5 * k) % nch, 19.0 * k, 19.0 * k + 0.006});
    // Lasting faults, present from the start: confirmed at the fourth report
    // once the analysis has settled and measured them, and never ended.
    for (auto [k, ch] : std::vector<std::pair<Fault, std::int64_t>>{{Fault::bits, 3}, {Fault::noise, 2},
                                                                    {Fault::level, 4}, {Fault::routing, 5},
                                                                    {Fault::routing, 6}, {Fault::drift, 1},
                                                                    {Fault::dc, 7}})
        table.push_back({k, ch, 0.5, 10.0});

    std::vector<Entry> rows;
    for (const Entry& e : c.log.entries())
        if (static_cast<double>(e.sample) / sr < 59.9) rows.push_back(e);  // a hole at 60 s is still open
    std::vector<int> used(table.size(), 0);
    for (const Entry& e : rows) {
        const double t = static_cast<double>(e.sample) / sr;
        bool found = false;
        for (std::size_t i = 0; i < table.size() && !found; ++i) {
            const Expect& x = table[i];
            if (x.kind == e.kind && x.channel == e.channel && t >= x.from && t <= x.to) {
                ++used[i];
                found = true;
            }
        }
        EXPECT_TRUE(found) << "unexplained row: " << describe(e);
    }
    for (std::size_t i = 0; i < table.size(); ++i)
        EXPECT_EQ(used[i], 1) << "kind " << rawValue(table[i].kind) << " channel " << table[i].channel << " at "
                              << table[i].from << " s";
    // The phase steps name how many channels they hit.
    for (const Entry& e : rows) {
        if (e.channel == -1 && e.kind == Fault::glitch) {
            EXPECT_NE(e.text.find(" channels at once: "), std::string::npos) << describe(e);
        }
    }
    for (const Entry& e : rows) EXPECT_FALSE(e.cleared) << describe(e);
    EXPECT_EQ(c.analysis->queue.missed.load(), 0);
}

}  // namespace
}  // namespace qv
