// Stands in for an input device in a demo: a multichannel stream with a fixed
// script of faults, or delayed test pulses with the anchors a real output would
// have recorded. Each block goes straight to a callback.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "audio/pulse_anchors.h"
#include "quorvadel.h"

namespace qv {

class DemoSource {
public:
    // (planes, channels, frames, host time, frames skipped before this block)
    using BlockCallback = std::function<void(const float* const*, std::int64_t, std::int64_t, std::uint64_t, std::int64_t)>;

    static constexpr std::int64_t tripSamples = 1061;
    static constexpr double slipAt = 30.0;
    static constexpr std::int64_t planeFrames = 8192;
    static constexpr const char* queueName = "quorvadel.demo";

    DemoSource();
    ~DemoSource();  // stops the real-time thread
    DemoSource(const DemoSource&) = delete;
    DemoSource& operator=(const DemoSource&) = delete;

    void setUp(std::int64_t nch, double sr, double level);
    // Renders and delivers one block; returns `block`.
    std::int64_t step();
    // Real time: a thread of its own steps once per block period, sleeping to
    // absolute deadlines; missed deadlines are skipped, never caught up in a burst.
    void start();
    // Returns after the step in progress; no step runs afterwards.
    void stop();
    // On the caller's thread.
    void runFast(double seconds, const std::function<void()>& between = {});
    void advance(double seconds);

    std::int64_t nch = 16;
    double sr = 48000;
    std::int64_t block = 512;
    double level = 0.1;
    bool pulse = false;
    std::shared_ptr<PulseAnchors> anchors = std::make_shared<PulseAnchors>();
    BlockCallback onBlock;
    std::int64_t pos = 0;
    std::array<double, MAXCH> phase{};
    std::uint64_t rng = 0x9E3779B97F4A7C15ull;
    std::uint64_t hostStart = 0;
    double hostPerSample;
    // Frames skipped after the last block, delivered as the gap of the next one
    // (the analysis reads a gap as frames missing before its block).
    std::int64_t pendingSkip = 0;

private:
    void renderPulse(std::int64_t frames);
    std::int64_t renderScript(std::int64_t frames);
    double draw() noexcept;

    std::vector<float> data_;
    // Per frame of the block being rendered: the script's events (channel or -1).
    std::vector<std::uint8_t> stepAt_, gapAt_;
    std::vector<std::int8_t> holeCh_, spikeCh_, clipCh_;
    std::array<const float*, MAXCH> ptrs_{};
    std::thread timer_;
    std::atomic<bool> stopping_{false};
};

} // namespace qv
