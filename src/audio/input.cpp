/*
 * Sets up one capture unit and handles its callbacks. prepare() opens the unit, sizes the planes
 * and resets the counters before it registers the callback; start() then sets blocks flowing. Each
 * callback enters render(), which pulls the frames into abl and calls capture(), which checks the
 * sample clock, hands the planes on and times the callback. The planes are sized before the unit
 * starts and cleared after it is gone, while the counters are Relaxed because two threads use
 * them.
 */
#include "audio/input.h"

#include "audio/audio_error.h"
#include "audio/devices.h"
#include "audio/output.h"
#include "audio/unit_setup.h"
#include "platform/audio/audio_system.h"
#include "platform/main_queue.h"
#include "platform/host_time.h"
#include "saturate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>

namespace qv {

namespace pa = platform::audio;

Input::Input() = default;

Input::~Input() { stop(); }

void Input::fail(const std::string& step, std::int32_t status) {
    // Nothing of a failed set-up stays registered with the server.
    stop();
    throw AudioError::failed(step, status);
}

void Input::prepare(std::uint32_t device) {
    stop();
    const DeviceFormat f = openUnit(pa::IOUnit::Direction::input, device, unit, [this] { stop(); });
    channels = f.channels;
    sr = f.sr;
    pa::Status st = pa::status::ok;
    const std::int64_t planes = std::max<std::int64_t>(1, channels);
    if ((st = unit->setClientFormat(sr, planes)) != pa::status::ok) fail("jack_port_register(input)", st);
    // At least 4096 and at most 1048576 frames: a device maximum of 512 asks for 4096, one of 8192
    // for 8192. The result is ignored because the size in force is read back next.
    const auto wanted = static_cast<std::uint32_t>(
        std::clamp<std::int64_t>(std::max<std::int64_t>(4096, Devices::bufferRange(device).second), 1, 1 << 20));
    (void)unit->setMaxFramesPerSlice(wanted);
    std::uint32_t got = 0;
    // Without a usable answer maxFrames keeps its earlier value. The planes are sized from it, and
    // render() refuses anything larger.
    if (unit->maxFramesPerSlice(got) == pa::status::ok && got != 0) maxFrames = got;
    abl.assign(static_cast<std::size_t>(planes), std::vector<float>(maxFrames, 0.0f));
    ablPtrs_.resize(abl.size());
    for (std::size_t i = 0; i < abl.size(); ++i) ablPtrs_[i] = abl[i].data();
    chPtrs.assign(abl.size(), nullptr);
    prevSampleTime = -1;
    prevFrames = 0;
    failedCallbacks = 0;
    lastRenderError = 0;
    maxCallback = 0;
    settleCallbacks = 0;
    prevTook = 0;
    reanchors = 0;
    lateMin = std::numeric_limits<std::int64_t>::max();
    lateMax = std::numeric_limits<std::int64_t>::min();
    ticksPerFrame = platform::hostTicksPerSecond() / sr;
    if ((st = unit->setCallback(&Input::inputCallback, this)) != pa::status::ok) fail("jack_set_process_callback(input)", st);
    if ((st = unit->initialize()) != pa::status::ok) fail("jack_set_process_callback(input)", st);
}

void Input::start() {
    if (!unit) throw AudioError::failed("start before prepare", -1);
    const pa::Status st = unit->start();
    if (st != pa::status::ok) fail(startStep(st, "input"), st);
}

// The unit goes first because its callback uses these vectors. Calling this again is harmless, and
// prepare(), fail() and the destructor rely on that.
void Input::stop() noexcept {
    if (unit) {
        unit->stop();
        unit.reset();
    }
    abl.clear();
    ablPtrs_.clear();
    chPtrs.clear();
}

void Input::inputCallback(void* context, const pa::TimeStamp& ts, std::uint32_t frames, float* const*,
                          std::uint32_t) noexcept {
    // The status is kept in the counters; JACK itself is always told 0.
    (void)static_cast<Input*>(context)->render(ts, frames);
}

std::int32_t Input::render(const pa::TimeStamp& ts, std::uint32_t frames) noexcept {
    if (!unit || abl.empty() || chPtrs.empty()) return 0;
    const std::uint64_t entry = platform::hostTime();
    if (const std::uint32_t ms = stallMs.exchange(0); ms != 0) stallCallback(ms);
    // A refused block leaves prevSampleTime alone, so the next good one shows the hole: after 8192
    // refused frames the clock step is 8192 and is reported as a gap. A failed unit render below
    // works the same way.
    if (frames > maxFrames) {
        failedCallbacks.fetchAdd(1);
        return 0;
    }
    const auto count = static_cast<std::uint32_t>(ablPtrs_.size());
    if (const std::int32_t st = unit->render(frames, ablPtrs_.data(), count); st != 0) {
        failedCallbacks.fetchAdd(1);
        lastRenderError = st;
        return st;
    }
    capture(ts, frames, entry);
    return 0;
}

void Input::capture(const pa::TimeStamp& ts, std::uint32_t frames, std::uint64_t entry) noexcept {
    std::int64_t gap = 0;
    if (ts.flags & pa::sampleTimeValid) {
        const double prev = prevSampleTime.load();
        // The -1 from prepare() means no earlier block, so the first one cannot report a gap.
        if (prev >= 0) {
            const ClockStep step = clockStep(ts.sampleTime - (prev + prevFrames.load()), frames);
            if (step.reanchor) reanchors.fetchAdd(1);
            gap = step.gap;
        }
        prevSampleTime = ts.sampleTime;
        prevFrames = static_cast<double>(frames);
    }

    for (std::size_t i = 0; i < chPtrs.size(); ++i) chPtrs[i] = abl[i].data();
    const bool hostValid = (ts.flags & pa::hostTimeValid) != 0;
    const std::uint64_t host = hostValid ? ts.hostTime : entry;

    const std::int64_t settleSoFar = settleCallbacks.load();
    // True after about half a second: with 512 frames at 48000 Hz it takes 47 callbacks (47 * 512
    // = 24064, at least 24000).
    const bool settled = static_cast<double>(settleSoFar) * frames >= sr * 0.5;
    if (settled) {
        if (hostValid && gap == 0) {
            // Takes off the time the block's own frames span, leaving only the delay beyond it.
            const std::int64_t late = platform::hostDiff(entry, host) -
                                      saturateInt64(static_cast<double>(frames) * ticksPerFrame);
            if (late < lateMin.load()) lateMin = late;
            if (late > lateMax.load()) lateMax = late;
        }
    } else {
        settleCallbacks = settleSoFar + 1;
    }

    // prevTook still holds the callback before the gap; it is overwritten only after this
    // hand-over.
    if (onAudio_)
        onAudio_(onAudioContext_, chPtrs.data(), static_cast<std::int64_t>(chPtrs.size()), frames, host, entry, gap,
                 gap != 0 ? prevTook.load() : 0);

    const std::uint64_t took = platform::hostTime() - entry;
    prevTook = took;
    if (cycle) cycle->input(entry, took);
    if (settled && took > maxCallback.load()) maxCallback = took;
}

// With 512 frames, d = 512 gives a gap of 512, d = 0.5 rounds to 1 and is a re-anchor for being
// 0.5 off, d = -2048 is still a re-anchor, and d = -2049 gives a gap of -2049.
Input::ClockStep Input::clockStep(double d, std::uint32_t frames) noexcept {
    const double r = std::round(d); // halves away from zero
    const std::int64_t ri = saturateInt64(r);
    if (std::abs(d - r) > 0.01) return {0, true};
    // Missing frames are a whole number: the tests read r, not d (d = 0.995 is
    // one frame missing, which a test on d would not see).
    // Compared without negating r: a saturated r cannot be negated.
    if (ri <= -1 && ri >= -4 * static_cast<std::int64_t>(frames)) return {0, true};
    return {ri, false};
}

void Input::requestPermission(std::function<void(bool)> completion) {
    switch (permission.load()) {
    case Permission::authorized: completion(true); break;
    case Permission::denied:
    case Permission::restricted: completion(false); break;
    case Permission::notDetermined:
        // Nobody to ask on Linux: the answer is yes, delivered like the user's would be.
        platform::postToMain([completion = std::move(completion)] { completion(true); });
        break;
    }
}

} // namespace qv
