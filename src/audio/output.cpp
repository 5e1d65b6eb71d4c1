/*
 * Runs the playback unit and keeps the generated signal in step with the device's sample clock.
 * prepare() opens the unit, restarts the generator and clears the counters before it registers the
 * callback. Each render() first compares the sample time with the end of the previous buffer and
 * moves the generator by the difference, and only then fills the planes. Afterwards it records
 * when a pulse will play and how long and how late the callback was.
 */
#include "audio/output.h"

#include "audio/audio_error.h"
#include "audio/devices.h"
#include "audio/unit_setup.h"
#include "platform/audio/audio_system.h"
#include "platform/host_time.h"
#include "saturate.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>
#include <thread>

namespace qv {

namespace pa = platform::audio;

// Blocks the calling thread for ms milliseconds. An interrupted nanosleep writes the remaining
// time back into ts, so the loop sleeps only the rest.
void stallCallback(std::uint32_t ms) noexcept {
    const std::uint64_t us = static_cast<std::uint64_t>(std::min<std::uint32_t>(ms, 4294967u)) * 1000u;
    timespec ts{static_cast<time_t>(us / 1000000u), static_cast<long>(us % 1000000u) * 1000L};
    while (nanosleep(&ts, &ts) != 0) {
    }
}

Output::Output() = default;

Output::~Output() { stop(); }

void Output::fail(const std::string& step, std::int32_t status) {
    // Nothing of a failed set-up stays registered with the server.
    unit.reset();
    throw AudioError::failed(step, status);
}

void Output::prepare(std::uint32_t device, std::int64_t wantedChannels) {
    unit.reset();
    const DeviceFormat f = openUnit(pa::IOUnit::Direction::output, device, unit, [this] { unit.reset(); });
    channels = f.channels;
    sr = f.sr;
    pa::Status st = pa::status::ok;
    if ((st = unit->setClientFormat(sr, std::max<std::int64_t>(1, channels))) != pa::status::ok)
        fail("jack_port_register(output)", st);
    // Never more channels than the device has: 4 wanted on a stereo device gives 2, while 2 wanted
    // on eight channels leaves the other planes silent.
    gen.restart(sr, std::min(std::max<std::int64_t>(1, channels), wantedChannels));
    anchors->clear();
    resetCounters();
    hostPerSec = platform::hostTicksPerSecond();
    if ((st = unit->setCallback(&Output::outputCallback, this)) != pa::status::ok) fail("jack_set_process_callback(output)", st);
    if ((st = unit->initialize()) != pa::status::ok) fail("jack_set_process_callback(output)", st);
}

void Output::start() {
    if (!unit) throw AudioError::failed("start before prepare", -1);
    const pa::Status st = unit->start();
    if (st != pa::status::ok) fail(startStep(st, "output"), st);
}

void Output::stop() noexcept {
    if (unit) {
        unit->stop();
        unit.reset();
    }
}

void Output::resetCounters() noexcept {
    prevSampleTime = -1;
    prevFrames = 0;
    skips = 0;
    skippedFrames = 0;
    rewinds = 0;
    rewoundFrames = 0;
    prevTook = 0;
    settleCallbacks = 0;
    reanchors = 0;
    maxCallback = 0;
    leadCur = 0;
    leadPrev = 0;
    leadBlocks = 0;
    lateMin = std::numeric_limits<std::int64_t>::max();
    lateMax = std::numeric_limits<std::int64_t>::min();
    skipLog.clear();
}

void Output::outputCallback(void* context, const pa::TimeStamp& ts, std::uint32_t frames, float* const* planes,
                            std::uint32_t count) noexcept {
    static_cast<Output*>(context)->render(ts, frames, planes, count);
}

void Output::render(const pa::TimeStamp& ts, std::uint32_t frames, float* const* planes,
                    std::uint32_t count) noexcept {
    if (!planes) return;
    const std::uint64_t entry = platform::hostTime();
    // ptrs is indexed up to n, so planes beyond MAXCH are left out.
    const std::int64_t n = std::min<std::int64_t>(MAXCH, count);
    if (n < 1) return;
    // The exchange clears the request, so one request stalls one callback. It comes after entry is
    // taken, so the stall counts in that callback's duration.
    if (const std::uint32_t ms = stallMs.exchange(0); ms != 0) stallCallback(ms);
    for (std::int64_t i = 0; i < n; ++i) ptrs[static_cast<std::size_t>(i)] = planes[i];

    const bool hostValid = (ts.flags & pa::hostTimeValid) != 0;
    const std::int64_t settleSoFar = settleCallbacks.load();
    const bool settled = static_cast<double>(settleSoFar) * frames >= sr * 0.5;

    if (ts.flags & pa::sampleTimeValid) {
        const double prev = prevSampleTime.load();
        if (prev >= 0) {
            const double d = ts.sampleTime - (prev + prevFrames.load());
            const double r = std::round(d); // halves away from zero
            const std::int64_t ri = saturateInt64(r);
            if (std::abs(d - r) > 0.01) {
                reanchors.fetchAdd(1);
            } else if (ri >= 1) {
                // Jumps during the first half second are not counted or logged, but the generator
                // still follows them below.
                if (settled) {
                    skipLog.push(SkipEvent{hostValid ? ts.hostTime : entry, ri, prevTook.load(),
                                           cycle ? cycle->lastSum.load() : 0});
                    skips.fetchAdd(1);
                    skippedFrames.fetchAdd(ri);
                }
                gen.skip(std::min<std::int64_t>(ri, 2147483647));
            } else if (ri <= -1 && ri >= -4 * static_cast<std::int64_t>(frames)) { // no -ri: r may be saturated
                // A step back of at most four buffers: with 512 frames, ri = -2048 lands here and
                // -2049 in the next branch. The generator goes back with the clock.
                reanchors.fetchAdd(1);
                gen.rewind(-ri);
            } else if (ri <= -1) {
                // A larger step back is only counted; the generator keeps its position. The
                // smallest int64 has no positive counterpart, so INT64_MAX stands in for it.
                rewinds.fetchAdd(1);
                rewoundFrames.fetchAdd(ri == std::numeric_limits<std::int64_t>::min() ? INT64_MAX : -ri);
            }
        }
        prevSampleTime = ts.sampleTime;
        prevFrames = static_cast<double>(frames);
    }

    // Read after any skip or rewind and before fill() runs, so that it is the position of this
    // buffer's first frame.
    const std::int64_t counterBefore = gen.counter.load();
    gen.fill(ptrs.data(), n, frames);

    if (hostValid) {
        const std::int64_t ahead = platform::hostDiff(ts.hostTime, entry);
        const std::uint64_t lead = ahead > 0 ? static_cast<std::uint64_t>(ahead) : 0;
        if (lead > leadCur.load()) leadCur = lead;
        // The largest lead is kept for the current and the previous window of 256 buffers. An
        // anchor takes the larger of the two, so a peak does not vanish the moment a window ends.
        if (leadBlocks.fetchAdd(1) + 1 >= 256) {
            leadPrev = leadCur.load();
            leadCur = 0;
            leadBlocks = 0;
        }
        const std::int64_t p = gen.pulsePeakFrame.load();
        if (p >= 0) {
            // Turns the pulse's frame within the buffer into host ticks: p = 480 at 48000 Hz is a
            // hundredth of hostPerSec after the buffer's host time.
            const auto offset = static_cast<std::uint64_t>(
                std::max<std::int64_t>(0, saturateInt64(static_cast<double>(p) / sr * hostPerSec)));
            anchors->push(PulseAnchor{counterBefore + p, ts.hostTime + offset, std::max(leadPrev.load(), leadCur.load())});
        }
    }

    const std::uint64_t took = platform::hostTime() - entry;
    // Stored last, so a skip logged above names the duration of the callback before it.
    prevTook = took;
    if (cycle) cycle->output(entry, took);

    if (settled) {
        if (took > maxCallback.load()) maxCallback = took;
        if (hostValid) {
            const std::int64_t late = platform::hostDiff(entry, ts.hostTime);
            if (late < lateMin.load()) lateMin = late;
            if (late > lateMax.load()) lateMax = late;
        }
    } else {
        // Counting stops once settled, and resetCounters() starts it again.
        settleCallbacks = settleSoFar + 1;
    }
}

} // namespace qv
