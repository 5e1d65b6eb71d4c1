// The input unit: captures every channel of the chosen device, finds gaps in
// the sample clock, measures how late and how long its callbacks run, feeds
// the cycle share and hands each block to its onAudio function. prepare() and
// start() raise AudioError.
#pragma once

#include "audio/cycle_share.h"
#include "platform/audio/io_unit.h"
#include "relaxed.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <vector>

namespace qv {

class Input {
public:
    // Each captured block: planes, channel count, frames, host, entry, gap,
    // gapTook. Runs on the IO thread: it must not wait.
    using AudioFn = void (*)(void* context, const float* const* planes, std::int64_t channels, std::int64_t frames,
                             std::uint64_t host, std::uint64_t entry, std::int64_t gap, std::uint64_t gapTook);
    enum class Permission { authorized, denied, restricted, notDetermined };

    Input();
    ~Input();
    Input(const Input&) = delete;
    Input& operator=(const Input&) = delete;

    // Main thread.
    void prepare(std::uint32_t device);
    void start();
    void stop() noexcept;
    // Main thread, while the unit is stopped; nullptr hands the blocks to nobody.
    void setOnAudio(AudioFn fn, void* context) noexcept {
        onAudio_ = fn;
        onAudioContext_ = context;
    }

    static void inputCallback(void* context, const platform::audio::TimeStamp& ts, std::uint32_t frames,
                              float* const* planes, std::uint32_t count) noexcept;
    // One callback's work, on the IO thread; the render status (0 = done).
    std::int32_t render(const platform::audio::TimeStamp& ts, std::uint32_t frames) noexcept;
    // The part of render() after the frames were pulled into `abl`: the gap
    // test, the timing and the hand-over. `entry` is the callback's start.
    void capture(const platform::audio::TimeStamp& ts, std::uint32_t frames, std::uint64_t entry) noexcept;

    // The gap test on d = sample time - where the previous buffer ended: the
    // gap in frames (negative: the clock went back by more than four buffers),
    // or a re-anchor (a fractional step or a short step back).
    struct ClockStep {
        std::int64_t gap = 0;
        bool reanchor = false;
    };
    static ClockStep clockStep(double d, std::uint32_t frames) noexcept;

    // Linux desktops have no per-application microphone permission: the status
    // is authorized unless a test sets another.
    static void requestPermission(std::function<void(bool)> completion);
    static inline Relaxed<Permission> permission{Permission::authorized};

    std::unique_ptr<platform::audio::IOUnit> unit;
    std::int64_t channels = 0;
    double sr = 48000;
    std::vector<std::vector<float>> abl; // max(1, channels) planes of maxFrames; empty = none
    std::uint32_t maxFrames = 4096;
    std::vector<float*> chPtrs;          // empty = none
    Relaxed<double> prevSampleTime{-1};
    Relaxed<double> prevFrames{0};
    Relaxed<std::int64_t> failedCallbacks{0};
    Relaxed<std::int32_t> lastRenderError{0};
    Relaxed<std::uint64_t> maxCallback{0};
    Relaxed<std::int64_t> lateMin{std::numeric_limits<std::int64_t>::max()};
    Relaxed<std::int64_t> lateMax{std::numeric_limits<std::int64_t>::min()};
    double ticksPerFrame = 0;
    Relaxed<std::int64_t> settleCallbacks{0};
    Relaxed<std::uint64_t> prevTook{0};
    Relaxed<std::uint32_t> stallMs{0};
    CycleShare* cycle = nullptr;
    Relaxed<std::int64_t> reanchors{0};

private:
    [[noreturn]] void fail(const std::string& step, std::int32_t status);
    std::vector<float*> ablPtrs_; // the planes handed to the unit's render
    AudioFn onAudio_ = nullptr;
    void* onAudioContext_ = nullptr;
};

} // namespace qv
