// The output unit: plays the generator on the chosen device, follows the
// device's sample clock (skips, rewinds, re-anchors), records output skips and
// pulse anchors, how far the time stamps run ahead of the callback, and its
// own callback time. prepare() and start() raise AudioError.
#pragma once

#include "audio/cycle_share.h"
#include "audio/generator.h"
#include "audio/pulse_anchors.h"
#include "audio/skip_log.h"
#include "platform/audio/io_unit.h"
#include "quorvadel.h"
#include "relaxed.h"

#include <array>
#include <cstdint>
#include <limits>
#include <memory>

namespace qv {

class Output {
public:
    Output();
    ~Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    // Main thread.
    void prepare(std::uint32_t device, std::int64_t wantedChannels);
    void start();
    void stop() noexcept;
    void resetCounters() noexcept;

    // The callback the unit is given; `context` is the Output.
    static void outputCallback(void* context, const platform::audio::TimeStamp& ts, std::uint32_t frames,
                               float* const* planes, std::uint32_t count) noexcept;
    // One callback's work, on the IO thread.
    void render(const platform::audio::TimeStamp& ts, std::uint32_t frames, float* const* planes,
                std::uint32_t count) noexcept;

    std::unique_ptr<platform::audio::IOUnit> unit;
    std::int64_t channels = 0;
    double sr = 48000;
    Generator gen;
    std::shared_ptr<PulseAnchors> anchors = std::make_shared<PulseAnchors>();
    std::array<float*, MAXCH> ptrs{};
    double hostPerSec = 1e9;
    Relaxed<std::uint64_t> leadCur{0};
    Relaxed<std::uint64_t> leadPrev{0};
    Relaxed<std::int64_t> leadBlocks{0};
    Relaxed<double> prevSampleTime{-1};
    Relaxed<double> prevFrames{0};
    Relaxed<std::int64_t> skips{0};
    Relaxed<std::int64_t> skippedFrames{0};
    Relaxed<std::int64_t> rewinds{0};
    Relaxed<std::int64_t> rewoundFrames{0};
    SkipLog skipLog;
    Relaxed<std::uint64_t> prevTook{0};
    Relaxed<std::int64_t> settleCallbacks{0};
    Relaxed<std::int64_t> reanchors{0};
    Relaxed<std::int64_t> lateMin{std::numeric_limits<std::int64_t>::max()};
    Relaxed<std::int64_t> lateMax{std::numeric_limits<std::int64_t>::min()};
    CycleShare* cycle = nullptr; // set before start when input and output are one device
    Relaxed<std::uint64_t> maxCallback{0};
    Relaxed<std::uint32_t> stallMs{0};

private:
    [[noreturn]] void fail(const std::string& step, std::int32_t status);
};

// A scripted stall in a callback: sleeps `ms` (at most 4294967 ms, the most a
// 32-bit microsecond count holds).
void stallCallback(std::uint32_t ms) noexcept;

} // namespace qv
