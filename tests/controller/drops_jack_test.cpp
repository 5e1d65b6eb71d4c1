// Dropouts, output skips, their echoes and dead channels from real runs on the
// JACK test server, through the loopback cable.
//
// How a stalled callback shows on the dummy driver: the server does not wait
// for a late client. The cycles it runs meanwhile go by without that client,
// and its next cycle's frame time is whole periods ahead, so every unit of
// that client sees the same jump: the output unit logs a skip and the input
// unit a gap of the same size. Input and output of one device share one
// client, so a 50 ms output stall loses the same frames on both sides, as a
// hardware IO cycle does. Two devices are two clients, and a late output
// client does not hold up the input device's client: the input loses nothing.
// To get an input dropout and an output skip of one moment on two devices,
// both callbacks are stalled in the same cycle.
#include <gtest/gtest.h>

#include <QApplication>
#include <QSizeF>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <regex>

#include "audio/devices.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "findings/c_format.h"
#include "findings/text.h"
#include "tests/fixtures/cable/cable.h"
#include "interface/chrome_button.h"
#include "interface/themed_pop_up.h"
#include "tests/platform/audio/jack_support.h"

namespace qv {
namespace {

constexpr double sr = 48000;
constexpr std::uint32_t stallMs = 50;
// The server's buffer: 256 on the test server (tools/jack-test-server.sh),
// PipeWire's quantum under pw-jack.
std::int64_t period() {
    static const std::int64_t p = test::serverPeriod();
    return p;
}
// The late client loses whole periods: the stalled cycle and the one after
// it still reach it, so at least the stall less two periods, at most the
// stall and one more.
std::int64_t fewestLost() { return stallMs * 48 - 2 * period(); }
std::int64_t mostLost() { return stallMs * 48 + period(); }
// How far apart, in frames, a dropout and a skip still pair on one device:
// two blocks and 5 ms.
std::int64_t pairing() { return 2 * period() + 240; }
constexpr int attempts = 3;
const std::string dash = "\u2014";

// Pumps the event loop, and with it the controller's tick.
using test::until;

int indexOf(const std::vector<Device>& list, const std::string& name) {
    const auto it = std::ranges::find(list, name, &Device::name);
    return it == list.end() ? -1 : static_cast<int>(it - list.begin());
}

std::string allTexts(const Controller& c) {
    std::string out;
    for (const Entry& e : c.log.entries()) out += std::to_string(e.sample) + " " + e.text + "\n";
    return out;
}

std::vector<Entry> rowsOf(const Controller& c, Fault kind) {
    std::vector<Entry> out;
    for (const Entry& e : c.log.entries())
        if (e.kind == kind) out.push_back(e);
    return out;
}

// A dropout row's side ("in and out", "input" or "output") and frame count.
struct DropRow {
    Entry e;
    std::string side;
    std::int64_t frames = 0;
};

std::vector<DropRow> dropRows(const Controller& c) {
    static const std::regex head("^(in and out|input|output): (\\d+) frames .*");
    std::vector<DropRow> out;
    for (const Entry& e : rowsOf(c, Fault::dropout)) {
        std::smatch m;
        if (std::regex_match(e.text, m, head)) out.push_back({e, m[1], std::stoll(m[2])});
    }
    return out;
}

std::vector<DropRow> sideOf(const std::vector<DropRow>& rows, const std::string& side) {
    std::vector<DropRow> out;
    for (const DropRow& r : rows)
        if (r.side == side) out.push_back(r);
    return out;
}

std::string ms(std::int64_t frames) { return formatC("%.2f", static_cast<double>(frames) / sr * 1000); }

// The rows of our stall: it loses more than a busy machine's missed cycle.
std::vector<DropRow> stallRows(const std::vector<DropRow>& rows) {
    std::vector<DropRow> out;
    for (const DropRow& r : rows)
        if (r.frames >= fewestLost()) out.push_back(r);
    return out;
}

// A busy machine (or another client of the shared server) misses cycles of
// its own; those rows are real, but they are not what a round looks at. A
// round in which such a row comes within a second of the stall, a gap or
// glitch lies outside every echo window, or the device was rebuilt, is made
// again. Faults of the code under test show in every round.
std::string disturbance(const Controller& c) {
    // Another client of the server can change the device's layout: a rebuild.
    if (const std::vector<Entry> f = rowsOf(c, Fault::format); !f.empty()) return f[0].text;
    const std::vector<DropRow> rows = dropRows(c);
    const std::vector<DropRow> ours = stallRows(rows);
    for (const DropRow& r : rows) {
        if (r.frames >= fewestLost()) continue;
        for (const DropRow& s : ours)
            if (std::abs(r.e.sample - s.e.sample) < static_cast<std::int64_t>(sr))
                return "a dropout of the machine's own next to the stall: " + r.e.text;
    }
    for (const Entry& e : c.log.entries()) {
        if (e.kind != Fault::gap && e.kind != Fault::glitch) continue;
        bool echo = false;
        for (const EchoWindow& w : c.echoes) echo = echo || (w.from <= e.sample && e.sample <= w.to);
        if (!echo) return "a gap or glitch no skip explains: " + e.text;
    }
    return {};
}

// A real run with the generator: the input on one cable, the output on the
// same cable or on a second one (whose capture side nobody reads: the input
// then hears silence, which does not matter to where frames went missing).
class DropsJack : public ::testing::Test {
protected:
    std::unique_ptr<test::Cable> inCable, outCable;  // no outCable: one device
    std::unique_ptr<Controller> c;

    void TearDown() override { close(); }
    void close() {
        if (c && c->running) c->stop();
        c.reset();
        outCable.reset();
        inCable.reset();
    }
    void open(int channels, bool twoDevices) {
        close();
        test::clearStore();
        inCable = test::Cable::open({.name = test::uniqueName("qvdrop"), .channels = channels, .delay = 0});
        ASSERT_NE(inCable, nullptr);
        if (twoDevices) {
            outCable = test::Cable::open({.name = test::uniqueName("qvdrop"), .channels = channels, .delay = 0});
            ASSERT_NE(outCable, nullptr);
        }
        c = std::make_unique<Controller>(QSizeF(1440, 900));
        c->settings.setWriteLog(false);
    }
    const std::string& outName() const { return outCable ? outCable->name() : inCable->name(); }
    void startRun(int channels) {
        ASSERT_TRUE(until(
            [&] {
                c->refreshDevices();
                return indexOf(c->inputs, inCable->name()) >= 0 && indexOf(c->outputs, outName()) >= 0;
            },
            5000));
        c->inPopup->setCurrentIndex(indexOf(c->inputs, inCable->name()));
        c->inChanged();
        const QString n = QString::number(channels) + QStringLiteral(" channels");
        c->inChPopup->setCurrentIndex(c->inChPopup->findText(n));
        c->inChannelsChanged();
        c->outPopup->setCurrentIndex(indexOf(c->outputs, outName()));
        c->outChanged();
        c->chPopup->setCurrentIndex(c->chPopup->findText(n));
        c->channelsChanged();
        c->genCheck->setChecked(true);
        c->genChanged();
        c->startStop();
        ASSERT_TRUE(c->running);
        ASSERT_EQ(c->inChannels(), channels);
        ASSERT_EQ(c->analysis->sameDevice, outCable == nullptr);
    }
    // Pumps the event loop (and with it the tick) until the analysis has
    // taken `seconds` more of input.
    void runFor(double seconds) {
        const auto end = c->analysis->pos.load() + static_cast<std::int64_t>(seconds * sr);
        ASSERT_TRUE(until([&] { return c->analysis->pos.load() >= end; }, 30000)) << "the analysis stopped";
    }
    // Past the output's settling time, then the stall, then long enough for
    // every hold and the echo; the stop writes whatever is still held.
    // With the output stalled, `stalledAt` is the input frames delivered
    // while its callback slept: the input block of that cycle comes after it,
    // then the jump. -1 when the reading came too late to say.
    void stallRun(bool input, bool output) {
        ASSERT_NO_FATAL_FAILURE(runFor(1.5));
        stalledAt = -1;
        const std::int64_t skips = c->output.skips.load();
        if (input) c->input.stallMs = stallMs;
        if (output) {
            c->output.stallMs = stallMs;
            const auto give = std::chrono::steady_clock::now() + std::chrono::seconds(5);
            while (c->output.stallMs.load() != 0 && std::chrono::steady_clock::now() < give) {
            }
            ASSERT_EQ(c->output.stallMs.load(), 0u) << "the output callback never ran";
            const std::int64_t delivered = c->pipe.deliveredFrames();
            if (c->output.skips.load() == skips && c->pipe.lostFrames() == 0) stalledAt = delivered;
        }
        runFor(1.5);
        c->stop();
    }
    std::int64_t stalledAt = -1;
};

TEST_F(DropsJack, AnOutputStallOnOneDeviceIsOneInAndOutRowAndItsEchoIsNotCounted) {
    QV_REQUIRE_JACK();
    std::string disturbed = "no attempt made";
    for (int attempt = 0; attempt < attempts && !disturbed.empty(); ++attempt) {
        ASSERT_NO_FATAL_FAILURE(open(2, false));
        ASSERT_NO_FATAL_FAILURE(startRun(2));
        ASSERT_NO_FATAL_FAILURE(stallRun(false, true));
        disturbed = disturbance(*c);
        if (!disturbed.empty()) {
            std::fprintf(stderr, "made again: %s\n", disturbed.c_str());
            continue;
        }

        const std::vector<DropRow> all = dropRows(*c);
        const std::vector<DropRow> drops = stallRows(all);
        ASSERT_EQ(drops.size(), 1u) << allTexts(*c);
        const DropRow& d = drops[0];
        ASSERT_EQ(d.side, "in and out") << d.e.text;
        EXPECT_GE(d.frames, fewestLost()) << d.e.text;
        EXPECT_LE(d.frames, mostLost()) << d.e.text;
        EXPECT_EQ(d.frames % period(), 0) << d.e.text;
        // The row stands where the input lost its frames: after the block of
        // the stalled cycle. Earlier gaps of the machine moved every position on.
        if (stalledAt >= 0) {
            std::int64_t moved = 0;
            for (const DropRow& r : all)
                if (r.side != "output" && r.e.sample < d.e.sample) moved += r.frames;
            const std::int64_t after = d.e.sample - moved - stalledAt;
            EXPECT_TRUE(after >= 0 && after <= period()) << after << " frames after the stall began";
        }
        // The output callback before the skip is the one that slept.
        static const std::regex text("in and out: \\d+ frames \\(([0-9.]+) ms\\) neither captured nor played " + dash +
                                     " Quorvadel's own callbacks were too slow \\(in the cycle before Quorvadel took "
                                     "[0-9]+\\.[0-9]{2} ms in, ([0-9]+\\.[0-9]{2}) ms out\\)");
        std::smatch m;
        ASSERT_TRUE(std::regex_match(d.e.text, m, text)) << d.e.text;
        EXPECT_EQ(m[1].str(), ms(d.frames));
        EXPECT_GE(std::stod(m[2]), stallMs) << d.e.text;
        EXPECT_EQ(d.e.channel, -1);
        EXPECT_TRUE(d.e.counted);
        // One event, counted once.
        if (all.size() == drops.size()) {
            EXPECT_EQ(c->log.counts()[rawValue(Fault::dropout)], 1);
        }

        // The hole the skip left comes back through the cable: named by the
        // paired row's time, and no fault of the link.
        const std::string tc = timecodeDate(d.e.wallClock, c->fps());
        std::int64_t echoes = 0;
        for (const Entry& e : c->log.entries()) {
            if (e.kind != Fault::gap && e.kind != Fault::glitch) continue;
            if (std::abs(e.sample - d.e.sample) > static_cast<std::int64_t>(sr)) continue;  // another skip's
            ++echoes;
            const std::string tail = " " + dash + " the output skip at " + tc + " coming back";
            EXPECT_TRUE(e.text.size() > tail.size() && e.text.ends_with(tail)) << e.text << "\nnot naming " << tc;
            EXPECT_FALSE(e.counted) << e.text;
        }
        EXPECT_GE(echoes, 1) << allTexts(*c);
        EXPECT_EQ(c->log.counts()[rawValue(Fault::gap)], 0) << allTexts(*c);
        EXPECT_EQ(c->log.counts()[rawValue(Fault::glitch)], 0) << allTexts(*c);
    }
    EXPECT_EQ(disturbed, "");
}

TEST_F(DropsJack, OnTwoDevicesTheInputAndTheOutputAreRowsOfTheirOwn) {
    QV_REQUIRE_JACK();
    struct Case {
        const char* name;
        bool input;  // the input callback stalls too, in the same cycle
        std::size_t inputRows;
    };
    // A late output client does not hold up the input device's client, so an
    // output stall alone loses no input; stalling both is the moment that on
    // one device would be a single "in and out" row.
    const std::vector<Case> cases = {{"output stalled", false, 0}, {"both stalled", true, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        std::string disturbed = "no attempt made";
        for (int attempt = 0; attempt < attempts && !disturbed.empty(); ++attempt) {
            ASSERT_NO_FATAL_FAILURE(open(2, true));
            ASSERT_NO_FATAL_FAILURE(startRun(2));
            ASSERT_NO_FATAL_FAILURE(stallRun(k.input, true));
            disturbed = disturbance(*c);
            const std::vector<DropRow> all = dropRows(*c);
            const std::vector<DropRow> drops = stallRows(all);
            const std::vector<DropRow> in = sideOf(drops, "input");
            const std::vector<DropRow> out = sideOf(drops, "output");
            // Both sides lost the same frames at the same moment (the rule that
            // pairs them on one device), or this round shows nothing.
            if (disturbed.empty() && in.size() == 1 && out.size() == 1 &&
                (in[0].frames != out[0].frames || std::abs(out[0].e.sample - in[0].e.sample) > pairing()))
                disturbed = "the two stalls fell into different cycles";
            if (!disturbed.empty()) {
                std::fprintf(stderr, "made again: %s\n", disturbed.c_str());
                continue;
            }

            EXPECT_TRUE(sideOf(drops, "in and out").empty()) << allTexts(*c);
            ASSERT_EQ(out.size(), 1u) << allTexts(*c);
            ASSERT_EQ(in.size(), k.inputRows) << allTexts(*c);
            EXPECT_GE(out[0].frames, fewestLost()) << out[0].e.text;
            EXPECT_LE(out[0].frames, mostLost()) << out[0].e.text;
            static const std::regex outText("output: \\d+ frames \\(([0-9.]+) ms\\) left the interface without data "
                                            "from Quorvadel " +
                                            dash + " Quorvadel's own callbacks were too slow \\(([0-9.]+) ms in the "
                                                   "cycle before\\)");
            std::smatch m;
            ASSERT_TRUE(std::regex_match(out[0].e.text, m, outText)) << out[0].e.text;
            EXPECT_EQ(m[1].str(), ms(out[0].frames));
            EXPECT_GE(std::stod(m[2]), stallMs);
            if (k.input) {
                static const std::regex inText("input: \\d+ frames not delivered \\(([0-9.]+) ms\\); Quorvadel's "
                                               "input callback before it took ([0-9]+\\.[0-9]{2}) ms");
                ASSERT_TRUE(std::regex_match(in[0].e.text, m, inText)) << in[0].e.text;
                EXPECT_EQ(m[1].str(), ms(in[0].frames));
                EXPECT_GE(std::stod(m[2]), stallMs);
            }
            if (all.size() == drops.size()) {
                EXPECT_EQ(c->log.counts()[rawValue(Fault::dropout)], static_cast<std::int64_t>(1 + k.inputRows));
            }
        }
        EXPECT_EQ(disturbed, "");
    }
}

TEST_F(DropsJack, ChannelsSilencedTogetherAreOneDeadRow) {
    QV_REQUIRE_JACK();
    struct Case {
        std::vector<int> silenced;
        std::string head;
        std::string members;
    };
    const std::vector<Case> cases = {
        {{0, 1, 2, 4, 6}, "5 channels at once (1-3, 5, 7): ", "1-3,5,7"},
        {{0, 1, 2, 3, 4, 5, 6, 7}, "all 8 channels at once: ", "all"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.head);
        ASSERT_NO_FATAL_FAILURE(open(8, false));
        ASSERT_NO_FATAL_FAILURE(startRun(8));
        ASSERT_NO_FATAL_FAILURE(runFor(1));
        ASSERT_TRUE(rowsOf(*c, Fault::dead).empty()) << allTexts(*c);
        for (const int ch : k.silenced) inCable->silence(ch, true);
        // A channel is written dead once its silence has lasted 3 s.
        ASSERT_TRUE(until([&] { return !rowsOf(*c, Fault::dead).empty(); }, 20000)) << allTexts(*c);
        ASSERT_NO_FATAL_FAILURE(runFor(0.5));
        c->stop();
        const std::vector<Entry> dead = rowsOf(*c, Fault::dead);
        ASSERT_EQ(dead.size(), 1u) << allTexts(*c);
        const Entry& e = dead[0];
        EXPECT_TRUE(e.text.starts_with(k.head + "signal fell away")) << e.text;
        EXPECT_EQ(e.channel, -1);
        EXPECT_EQ(e.members.value_or(""), k.members);
        EXPECT_TRUE(e.counted);
    }
}

}  // namespace
}  // namespace qv
