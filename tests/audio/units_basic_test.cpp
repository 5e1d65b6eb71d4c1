// The units' own logic, without a server.
#include "audio/audio_error.h"
#include "audio/device.h"
#include "audio/devices.h"
#include "audio/input.h"
#include "audio/input_pipe.h"
#include "audio/output.h"
#include "platform/main_queue.h"
#include "platform/host_time.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

namespace qv {

// Holds the pipe's lock as the analysis thread would.
struct InputPipeProbe {
    static platform::TryLock& slot(InputPipe& p) { return p.s_->shared.slot(); }
};

namespace {

// A server name nobody runs, before anything connects.
const bool noServerName = [] { return setenv("JACK_DEFAULT_SERVER", "quorvadel-no-such-server", 1) == 0; }();

namespace pa = platform::audio;

TEST(AudioError, Descriptions) {
    EXPECT_STREQ(AudioError::failed("jack_activate(input)", -50).what(), "jack_activate(input) failed (status -50)");
    EXPECT_STREQ(AudioError::failed("start before prepare", -1).what(), "start before prepare failed (status -1)");
    EXPECT_STREQ(AudioError::failed("jack_connect(output)", INT32_MIN).what(),
                 "jack_connect(output) failed (status -2147483648)");
    EXPECT_STREQ(AudioError::noComponent().what(), "JACK server not found");
    const AudioError e = AudioError::failed("jack_get_ports(output)", 560227702);
    EXPECT_EQ(e.kind(), AudioError::Kind::failed);
    EXPECT_EQ(e.step(), "jack_get_ports(output)");
    EXPECT_EQ(e.status(), 560227702);
    const std::runtime_error& base = e;
    EXPECT_STREQ(base.what(), "jack_get_ports(output) failed (status 560227702)");
}

TEST(Device, SummaryAndEquality) {
    struct Case {
        Device d;
        const char* text;
    };
    const Case cases[] = {
        {{7, "Studio", 2, 4, 48000}, "Studio \u00B7 2 in / 4 out \u00B7 48000 Hz"},
        {{8, "Speakers", 0, 2, 0}, "Speakers \u00B7 2 out"},
        {{9, "Mic", 1, 0, 44100.9}, "Mic \u00B7 1 in \u00B7 44100 Hz"},
        {{10, "Null", 0, 0, 0}, "Null \u00B7 0 out"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.d.summary(), c.text);
    EXPECT_EQ((Device{1, "a", 1, 2, 48000}), (Device{1, "a", 1, 2, 48000}));
    EXPECT_NE((Device{1, "a", 1, 2, 48000}), (Device{1, "a", 1, 2, 44100}));
}

TEST(Devices, RateLabels) {
    EXPECT_EQ(Devices::rateLabel(44100), "44.1 kHz");
    EXPECT_EQ(Devices::rateLabel(48000), "48 kHz");
    EXPECT_EQ(Devices::rateLabel(352800), "352.8 kHz");
    EXPECT_EQ(Devices::rateLabel(192000), "192 kHz");
}

TEST(Devices, FallbacksWithoutAServer) {
    EXPECT_TRUE(Devices::all().empty());
    EXPECT_TRUE(Devices::inputs().empty());
    EXPECT_EQ(Devices::name(2), "Unknown");
    EXPECT_EQ(Devices::channelCount(2, true), 0);
    EXPECT_EQ(Devices::sampleRate(2), 0);
    EXPECT_TRUE(Devices::sampleRates(2).empty());
    EXPECT_FALSE(Devices::systemDefault(false).has_value());
    EXPECT_EQ(Devices::buffer(2), 0);
    EXPECT_EQ(Devices::bufferRange(2), (std::pair<std::int64_t, std::int64_t>{32, 4096}));
    EXPECT_EQ(Devices::bitDepth(2, true), 0);
    const auto l = Devices::reportedLatency(2, false);
    EXPECT_EQ(l.device + l.safety + l.stream, 0);
    EXPECT_FALSE(Devices::clockSourceName(2).has_value());
    EXPECT_FALSE(Devices::setSampleRate(2, 48000));
    EXPECT_FALSE(Devices::setBuffer(2, 256));
}

TEST(Units, SetUpWithoutAServerTellsToStartOne) {
    Output out;
    Input in;
    try {
        out.prepare(2, 2);
        FAIL() << "no error";
    } catch (const AudioError& e) {
        EXPECT_EQ(e.kind(), AudioError::Kind::noComponent);
        EXPECT_STREQ(e.what(), "JACK server not found");
    }
    EXPECT_FALSE(out.unit);
    EXPECT_THROW(in.prepare(2), AudioError);
    EXPECT_FALSE(in.unit);
    for (auto start : {+[](Output& o, Input&) { o.start(); }, +[](Output&, Input& i) { i.start(); }}) {
        try {
            start(out, in);
            FAIL() << "no error";
        } catch (const AudioError& e) {
            EXPECT_STREQ(e.what(), "start before prepare failed (status -1)");
        }
    }
}

TEST(Input, ClockSteps) {
    struct Case {
        double d;
        std::uint32_t frames;
        std::int64_t gap;
        bool reanchor;
    };
    const Case cases[] = {
        {0, 256, 0, false},       {96, 256, 96, false},     {0.5, 256, 0, true},
        {0.3, 256, 0, true},      {0.995, 256, 1, false},   {-0.995, 256, 0, true},
        {-1024, 256, 0, true},    {-1025, 256, -1025, false}, {1e30, 256, INT64_MAX, false},
        {-1e30, 256, INT64_MIN, false},
    };
    for (const auto& c : cases) {
        const auto s = Input::clockStep(c.d, c.frames);
        EXPECT_EQ(s.gap, c.gap) << c.d;
        EXPECT_EQ(s.reanchor, c.reanchor) << c.d;
    }
}

// Drives Input::capture by hand: what onAudio gets, the gaps and the lateness.
struct InputRig {
    struct Block {
        const float* const* planes;
        std::int64_t channels, frames;
        std::uint64_t host, entry;
        std::int64_t gap;
        std::uint64_t gapTook;
    };
    Input in;
    std::vector<Block> got;
    double t = 1000;
    explicit InputRig(std::size_t channels = 2) {
        in.sr = 48000;
        in.ticksPerFrame = 1e9 / 48000;
        in.abl.assign(channels, std::vector<float>(4096, 0.0f));
        in.chPtrs.assign(channels, nullptr);
        in.setOnAudio(
            [](void* self, const float* const* p, std::int64_t c, std::int64_t f, std::uint64_t h, std::uint64_t e,
               std::int64_t g, std::uint64_t gt) { static_cast<InputRig*>(self)->got.push_back({p, c, f, h, e, g, gt}); },
            this);
    }
    // One callback at `entry` whose buffer was captured at `host` (0: no host time).
    void next(std::uint32_t frames, double step, std::uint64_t entry, std::uint64_t host) {
        const pa::TimeStamp ts{t + step, host, pa::sampleTimeValid | (host ? pa::hostTimeValid : 0u)};
        in.capture(ts, frames, entry);
        t = ts.sampleTime + frames;
    }
};

TEST(Input, WhatOnAudioGets) {
    InputRig r(128);
    const std::uint64_t entry = 10'000'000'000;
    r.next(256, 0, entry, entry - 7'000'000);
    r.next(256, 0, entry, 0);
    const std::uint64_t took = r.in.prevTook.load();
    r.next(256, 96, entry, entry - 7'000'000);
    r.next(256, 0, entry, entry - 7'000'000);
    ASSERT_EQ(r.got.size(), 4u);
    for (const auto& b : r.got) {
        EXPECT_EQ(b.channels, 128); // every channel of the device
        EXPECT_EQ(b.frames, 256);
        EXPECT_EQ(b.entry, entry);
        EXPECT_EQ(b.planes[127], r.in.abl[127].data());
    }
    EXPECT_EQ(r.got[0].gap, 0); // first buffer: stored only
    EXPECT_EQ(r.got[0].host, entry - 7'000'000);
    EXPECT_EQ(r.got[1].host, entry); // no host time: the callback's start
    EXPECT_EQ(r.got[2].gap, 96);
    EXPECT_EQ(r.got[2].gapTook, took);
    EXPECT_EQ(r.got[3].gap, 0);
    EXPECT_EQ(r.got[3].gapTook, 0u);
    EXPECT_EQ(r.in.reanchors.load(), 0);
}

TEST(Input, LatenessAfterSettling) {
    InputRig r;
    const std::uint64_t entry = 10'000'000'000;
    // Half a second at 48 kHz in 256-frame buffers: 94 callbacks settle the unit.
    for (int i = 0; i < 94; ++i) r.next(256, 0, entry, entry - 9'000'000);
    EXPECT_EQ(r.in.settleCallbacks.load(), 94);
    EXPECT_EQ(r.in.lateMin.load(), INT64_MAX);
    EXPECT_EQ(r.in.lateMax.load(), INT64_MIN);
    // Late = entry - host - one buffer's duration (256 / 48000 s = 5333333.3 ticks, truncated).
    r.next(256, 0, entry, entry - 7'000'000);
    r.next(256, 0, entry, entry - 5'000'000);
    EXPECT_EQ(r.in.settleCallbacks.load(), 94);
    EXPECT_EQ(r.in.lateMax.load(), 7'000'000 - 5'333'333);
    EXPECT_EQ(r.in.lateMin.load(), 5'000'000 - 5'333'333);
    // Not measured after a gap, nor without a host time.
    r.next(256, 32, entry, entry - 100'000'000);
    r.next(256, 0, entry, 0);
    EXPECT_EQ(r.in.lateMax.load(), 7'000'000 - 5'333'333);
    EXPECT_EQ(r.in.lateMin.load(), 5'000'000 - 5'333'333);
}

TEST(Input, PermissionPaths) {
    bool answer = true, called = false;
    Input::permission = Input::Permission::denied;
    Input::requestPermission([&](bool ok) { called = true, answer = ok; });
    EXPECT_TRUE(called);
    EXPECT_FALSE(answer);
    called = false;
    Input::permission = Input::Permission::notDetermined;
    Input::requestPermission([&](bool ok) { called = true, answer = ok; });
    EXPECT_FALSE(called); // the answer comes through the main queue
    EXPECT_EQ(platform::pumpMain(), 1u);
    EXPECT_TRUE(called);
    EXPECT_TRUE(answer);
    Input::permission = Input::Permission::authorized;
}

// Drives Output::render by hand with made-up time stamps.
struct OutputRig {
    Output out;
    std::vector<std::vector<float>> planes;
    std::vector<float*> ptrs;
    double t = 1000;
    explicit OutputRig(std::int64_t n = 2, TestSignal kind = TestSignal::tonePerChannel) {
        out.sr = 48000;
        out.gen.kind = kind;
        out.gen.restart(48000, std::min<std::int64_t>(n, 64));
        planes.assign(static_cast<std::size_t>(n), std::vector<float>(4096, 7.0f));
        for (auto& p : planes) ptrs.push_back(p.data());
    }
    void call(std::uint32_t frames, double sampleTime, std::uint64_t host = 0) {
        pa::TimeStamp ts{sampleTime, host, pa::sampleTimeValid | (host ? pa::hostTimeValid : 0u)};
        out.render(ts, frames, ptrs.data(), static_cast<std::uint32_t>(ptrs.size()));
        t = sampleTime + frames;
    }
    void next(std::uint32_t frames, double step = 0, std::uint64_t host = 0) { call(frames, t + step, host); }
    // Settled after half a second of audio.
    void settle(std::uint32_t frames) {
        while (static_cast<double>(out.settleCallbacks.load()) * frames < 24000) next(frames);
    }
};

TEST(Output, ClockStepsMoveTheGenerator) {
    OutputRig r;
    r.call(512, 1000);
    EXPECT_EQ(r.out.gen.counter.load(), 512); // first callback: stored only
    r.next(512, 0.3);
    EXPECT_EQ(r.out.reanchors.load(), 1);
    EXPECT_EQ(r.out.gen.counter.load(), 1024);
    r.next(512, 64); // 64 ahead while settling
    EXPECT_EQ(r.out.gen.counter.load(), 1024 + 64 + 512);
    EXPECT_EQ(r.out.skips.load(), 0);
    EXPECT_TRUE(r.out.skipLog.drain().empty());
    r.settle(512);
    r.next(512, 64);
    EXPECT_EQ(r.out.skips.load(), 1);
    EXPECT_EQ(r.out.skippedFrames.load(), 64);
    const auto ev = r.out.skipLog.drain();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frames, 64);
    const std::int64_t c = r.out.gen.counter.load();
    r.next(512, -2048);
    EXPECT_EQ(r.out.reanchors.load(), 2);
    EXPECT_EQ(r.out.gen.counter.load(), c - 2048 + 512);
    r.next(512, -2049);
    EXPECT_EQ(r.out.rewinds.load(), 1);
    EXPECT_EQ(r.out.rewoundFrames.load(), 2049);
    EXPECT_EQ(r.out.gen.counter.load(), c - 2048 + 1024);
}

TEST(Output, StepBackBeyondTheInt64Range) {
    OutputRig r;
    r.call(512, 1e30);
    r.call(512, 0); // 1e30 frames back: a rewind, saturated; the generator stays
    EXPECT_EQ(r.out.rewinds.load(), 1);
    EXPECT_EQ(r.out.rewoundFrames.load(), INT64_MAX);
    EXPECT_EQ(r.out.reanchors.load(), 0);
    EXPECT_EQ(r.out.gen.counter.load(), 1024);
}

TEST(Output, OnlyTheFirstMaxchPlanesAreWritten) {
    OutputRig r(70);
    r.call(256, 0);
    EXPECT_EQ(r.planes[63][0], 0.0f); // rendered: a tone starts at sin 0
    EXPECT_EQ(r.planes[64][0], 7.0f);
    EXPECT_EQ(r.planes[69][255], 7.0f);
}

TEST(Output, LeadWindowAndPulseAnchors) {
    OutputRig r(2, TestSignal::pulse);
    const std::uint64_t ahead = 3'000'000; // time stamps 3 ms ahead of the callback
    r.call(512, 0, platform::hostTime() + ahead);
    PulseAnchor a[PulseAnchors::capacity];
    ASSERT_EQ(r.out.anchors->latest(a), 1);
    EXPECT_EQ(a[0].sample, 24); // L / 2 at 48 kHz
    for (int i = 1; i < 256; ++i) r.next(512, 0, platform::hostTime() + ahead);
    EXPECT_EQ(r.out.leadBlocks.load(), 0);
    EXPECT_EQ(r.out.leadCur.load(), 0u);
    EXPECT_LE(r.out.leadPrev.load(), ahead);
    EXPECT_GT(r.out.leadPrev.load(), ahead - 1'000'000);
    // A pulse's host time: the buffer's plus the peak's offset.
    const std::uint64_t host = 5'000'000'000;
    r.out.gen.counter = 48000 - 100; // next peak at frame 124 of the buffer
    r.call(512, r.t, host);
    ASSERT_GE(r.out.anchors->latest(a), 1);
    EXPECT_EQ(a[0].sample, 48000 + 24);
    EXPECT_EQ(a[0].hal, host + 124 * 1'000'000'000ull / 48000);
}

// Counts what a pipe hands out.
struct BlockCount {
    std::int64_t frames = 0;
    void process(const float* const*, std::int64_t, std::int64_t n, std::uint64_t, std::uint64_t, std::int64_t,
                 std::int64_t, std::uint64_t) {
        frames += n;
    }
};

// Every lock the callbacks touch is held by this thread while it runs the
// callbacks' work itself: a callback that waited for one would never return.
// Each one drops what it could not store and goes on; once the locks are
// free again the same work is stored.
TEST(Units, CallbacksNeverWaitForTheirLocks) {
    OutputRig o(2, TestSignal::pulse);
    o.settle(256);
    InputRig r;
    InputPipe pipe;
    ASSERT_TRUE(pipe.setUp(2, 48000, 4096));
    r.in.setOnAudio(&InputPipe::writeTo, &pipe);
    const std::uint64_t host = 5'000'000'000;
    PulseAnchor a[PulseAnchors::capacity];
    const std::int64_t anchorsBefore = o.out.anchors->latest(a);

    o.out.skipLog.slot().lock();
    o.out.anchors->slot().lock();
    InputPipeProbe::slot(pipe).lock();
    o.out.gen.counter = 48000 - 100; // a pulse peak in the next buffer
    o.next(256, 64, host);           // and a skip of 64 frames
    for (int i = 0; i < 4; ++i) r.next(256, 0, host, host);
    InputPipeProbe::slot(pipe).unlock();
    o.out.anchors->slot().unlock();
    o.out.skipLog.slot().unlock();

    // The work went on: the skip was counted, the generator moved, the input
    // was copied into the pipe; only what needed a lock was left out.
    EXPECT_EQ(o.out.skips.load(), 1);
    EXPECT_EQ(o.out.gen.counter.load(), 48000 - 100 + 64 + 256);
    EXPECT_TRUE(o.out.skipLog.drain().empty());
    EXPECT_EQ(o.out.anchors->latest(a), anchorsBefore);
    EXPECT_EQ(pipe.delivered(), 4);
    EXPECT_EQ(pipe.overruns(), 0);
    BlockCount seen;
    EXPECT_EQ(pipe.drain(seen).blocks, 0); // nothing published yet

    // Unlocked, the same work is stored.
    o.out.gen.counter = 2 * 48000 - 100;
    o.next(256, 64, host);
    const auto ev = o.out.skipLog.drain();
    ASSERT_EQ(ev.size(), 1u);
    EXPECT_EQ(ev[0].frames, 64);
    ASSERT_GE(o.out.anchors->latest(a), 1);
    EXPECT_EQ(a[0].sample, 2 * 48000 + 24);
    r.next(256, 0, host, host); // publishes the four held back with its own
    EXPECT_EQ(pipe.drain(seen).blocks, 5);
    EXPECT_EQ(seen.frames, 5 * 256);
}

} // namespace
} // namespace qv
