// Real audio through the loopback cable into the controller's findings
// pipeline: a hole on every channel at once is one whole-stream row.
#include <gtest/gtest.h>

#include <QSizeF>
#include <regex>

#include "audio/devices.h"
#include "controller/controller.h"
#include "tests/controller/controller_support.h"
#include "tests/fixtures/cable/cable.h"
#include "platform/audio/audio_system.h"
#include "tests/platform/audio/jack_support.h"

namespace qv {
namespace {

namespace pa = platform::audio;

constexpr int channels = 16;

// The controller's own units on the cable, set up as a loopback test of one device.
struct CableRun {
    Controller& c;
    std::unique_ptr<test::Cable> cable;
    bool started = false;

    ::testing::AssertionResult start() {
        cable = test::Cable::open({test::uniqueName("rows"), channels, 0});
        if (!cable) return ::testing::AssertionFailure() << "no cable";
        const std::uint32_t dev = pa::AudioSystem::shared().idForName(cable->name());
        if (!test::eventually([&] { return Devices::channelCount(dev, true) == channels; }))
            return ::testing::AssertionFailure() << "cable not listed";
        c.output.gen.kind = TestSignal::tonePerChannel;
        c.output.gen.level = 0.1;
        c.output.prepare(dev, channels);
        c.input.prepare(dev);
        Analysis& a = *c.analysis;
        a.loopback = true;
        a.toneMode = true;
        a.smoothSlope = true;
        a.fixedFrequency = 0;
        a.fedChannels = channels;
        a.outLevel = 0.1;
        a.constantSignal = true;
        a.latencyCheck = false;
        a.anchors = c.output.anchors;
        a.sameDevice = true;
        if (!a.setUp(c.input.channels, c.input.sr, 30, 0)) return ::testing::AssertionFailure() << "analysis";
        if (!c.pipe.setUp(c.input.channels, c.input.sr, c.input.maxFrames))
            return ::testing::AssertionFailure() << "pipe";
        c.input.setOnAudio(&InputPipe::writeTo, &c.pipe);
        c.cycleShare.reset(static_cast<std::uint64_t>(256.0 / c.input.sr * 1e9));
        c.output.cycle = &c.cycleShare;
        c.input.cycle = &c.cycleShare;
        if (!c.worker.start(c.pipe, a)) return ::testing::AssertionFailure() << "analysis thread";
        c.output.start();
        c.input.start();
        c.running = true;
        started = true;
        return ::testing::AssertionSuccess();
    }
    // Drains as the tick does until the analysis has reached `seconds`.
    bool runTo(double seconds) {
        const auto end = static_cast<std::int64_t>(seconds * c.input.sr);
        return test::eventually(
            [&] {
                c.drainFindings();
                c.expireSticky();
                c.flushDrops(false);
                return c.analysis->pos.load() >= end;
            },
            std::chrono::seconds(30));
    }
    void stop() {
        if (!started) return;
        c.input.stop();
        c.output.stop();
        c.worker.stop(c.pipe);
        c.input.setOnAudio(nullptr, nullptr);
        c.analysis->anchors.reset();
        c.analysis->queue.flushFinal();
        c.drainFindings();
        c.flushAllHeld();
        c.running = false;
        started = false;
    }
    ~CableRun() { stop(); }
};

TEST(RowsFromTheCable, MutedFramesOnAllChannelsAreOneWholeStreamRow) {
    QV_REQUIRE_JACK();
    // A missed cycle of a busy machine is a real finding of its own; such a
    // run is made again, up to twice.
    for (int attempt = 0; attempt < 3; ++attempt) {
        test::clearStore();
        Controller c(QSizeF(1440, 900));
        c.settings.setWriteLog(false);
        const auto xruns = pa::AudioSystem::shared().overloadCount();
        CableRun r{c, nullptr};
        ASSERT_TRUE(r.start());
        ASSERT_TRUE(r.runTo(3));
        pa::AudioSystem::shared().flushListeners();
        if (!c.log.entries().empty() && pa::AudioSystem::shared().overloadCount() != xruns && attempt < 2) continue;
        ASSERT_TRUE(c.log.entries().empty()) << c.log.entries().front().text;
        r.cable->mute(480);  // 10 ms on every channel
        ASSERT_TRUE(r.runTo(c.analysis->pos.load() / c.input.sr + 1));
        r.stop();
        pa::AudioSystem::shared().flushListeners();
        if (pa::AudioSystem::shared().overloadCount() != xruns && attempt < 2) continue;
        ASSERT_EQ(c.log.entries().size(), 1u);
        const Entry& e = c.log.entries().front();
        EXPECT_EQ(e.kind, Fault::gap);
        EXPECT_EQ(e.channel, -1);
        // The muted 480 frames, and at most a sample more at either end where
        // a tone was passing through zero next to the hole.
        static const std::regex text(
            "all 16 channels at once: silent gap of (10\\.00 ms \\(480|10\\.02 ms \\(481|10\\.04 ms \\(482) samples\\)");
        EXPECT_TRUE(std::regex_match(e.text, text)) << e.text;
        EXPECT_EQ(e.members.value_or(""), "all");
        EXPECT_EQ(c.log.counts()[rawValue(Fault::gap)], 1);
        break;
    }
}

}  // namespace
}  // namespace qv
