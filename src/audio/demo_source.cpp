/*
 * Renders a demo stream block by block and hands each block to onBlock with a computed host time
 * and the number of frames dropped before it. step() does the work: it renders test pulses or
 * scripted tones with faults, makes the call, then moves pos on. A timer thread drives it after
 * start(); runFast() and advance() drive it on the caller's thread. Position, phases, noise state
 * and buffers are shared without a lock, so one driver at a time may run, and setUp() belongs
 * before it.
 */
#include "audio/demo_source.h"

#include <time.h>

#include <algorithm>
#include <cerrno>
#include <cmath>

#include "audio/generator.h"
#include "audio/tone.h"
#include "platform/host_time.h"
#include "platform/serial_queue.h"
#include "saturate.h"
#include "whole_numbers.h"

namespace qv {

DemoSource::DemoSource()
    : hostPerSample(platform::hostTicksPerSecond() / 48000.0),
      data_(static_cast<std::size_t>(MAXCH * planeFrames), 0.0f),
      stepAt_(static_cast<std::size_t>(planeFrames)),
      gapAt_(static_cast<std::size_t>(planeFrames)),
      holeCh_(static_cast<std::size_t>(planeFrames)),
      spikeCh_(static_cast<std::size_t>(planeFrames)),
      clipCh_(static_cast<std::size_t>(planeFrames)) {}

// The timer thread uses these members, and destroying a joinable std::thread ends the process, so
// it is joined first.
DemoSource::~DemoSource() { stop(); }

// Position, pending skip, anchors and phases go back together, because anchors and host times
// count from pos 0 at hostStart. The noise state is kept, so a second run continues the sequence
// instead of repeating it.
void DemoSource::setUp(std::int64_t channels, double rate, double lvl) {
    nch = std::clamp<std::int64_t>(channels, 1, MAXCH);
    sr = rate;
    level = lvl;
    pos = 0;
    pendingSkip = 0;
    hostStart = platform::hostTime();
    anchors->clear();
    hostPerSample = platform::hostTicksPerSecond() / sr;
    phase.fill(0);
}

// Xorshift noise from -1 to 1: the signed 64-bit state divided by 2^63. A zero state would stay
// zero, so rng must start nonzero.
double DemoSource::draw() noexcept {
    rng ^= rng << 13;
    rng ^= rng >> 7;
    rng ^= rng << 17;
    return static_cast<double>(static_cast<std::int64_t>(rng)) * 0x1p-63;
}

std::int64_t DemoSource::step() {
    const std::int64_t frames = std::clamp<std::int64_t>(block, 1, planeFrames);
    const std::int64_t chans = std::clamp<std::int64_t>(nch, 1, MAXCH);
    for (std::int64_t c = 0; c < chans; ++c) ptrs_[static_cast<std::size_t>(c)] = data_.data() + c * planeFrames;
    std::int64_t skipped = 0;
    if (pulse) {
        renderPulse(frames);
    } else {
        skipped = renderScript(frames);
    }
    // The frames dropped after the previous block are the gap of this one. At 48 kHz in blocks of
    // 512, the block at 527872 crosses 528000 (11 s), so the next one starts at 528480 with a gap
    // of 96.
    const std::int64_t gap = pendingSkip;
    // Derived from the position, not read from the clock, so the spacing is the same however fast
    // the steps run.
    const std::uint64_t host = hostStart + saturateCast<std::uint64_t>(static_cast<double>(pos) * hostPerSample);
    if (onBlock) onBlock(ptrs_.data(), chans, frames, host, gap);
    pendingSkip = skipped;
    pos += frames + skipped;
    return block;
}

// Anchors hold the undelayed peak positions, while the channels carry the pulses later: by 1061
// frames, by 1125 on channel 3, and by 512 more past slipAt. Channel 2 is inverted.
void DemoSource::renderPulse(std::int64_t frames) {
    const std::int64_t L = Generator::pulseLength(sr);
    const std::int64_t E = wholeFrames(sr);
    const std::int64_t chans = std::clamp<std::int64_t>(nch, 1, MAXCH);
    // Starts at the peak of the second that pos lies in, which may already be behind pos and is
    // then passed over.
    for (std::int64_t m = E * floorDiv(pos, E) + L / 2;; m += E) {
        if (m < pos) continue;
        if (m >= pos + frames) break;
        anchors->push(PulseAnchor{m, hostStart + saturateCast<std::uint64_t>(static_cast<double>(m) * hostPerSample), 0});
    }
    const double slip = slipAt * sr;
    for (std::int64_t c = 0; c < chans; ++c) {
        float* out = data_.data() + c * planeFrames;
        const std::int64_t trip = c == 3 ? tripSamples + 64 : tripSamples;
        const double s = c == 2 ? -level : level;
        for (std::int64_t j = 0; j < frames; ++j) {
            const std::int64_t I = pos + j;
            const std::int64_t t = static_cast<double>(I) > slip ? trip + 512 : trip;
            double v = 0;
            if (I >= t) {
                const std::int64_t k = floorMod(I - t, E);
                if (k < L) v = (1.0 - std::cos(twoPi * static_cast<double>(k) / static_cast<double>(L))) * s * 0.5;
            }
            out[j] = static_cast<float>(draw() * 3e-6 + v);
        }
    }
}

namespace {

// Walks a position through a period without a division per frame.
struct PeriodWalk {
    std::int64_t period, r, q;
    PeriodWalk(std::int64_t pos, std::int64_t p) : period(p), r(floorMod(pos, p)), q(floorDiv(pos, p)) {}
    void next() noexcept {
        if (++r == period) {
            r = 0;
            ++q;
        }
    }
};

} // namespace

// Returns the number of frames to drop after this block. Events are worked out per frame first;
// then each channel is rendered with its lasting traits, such as a slightly sharp tone on 1 or an
// offset on 7, and the events are laid over them.
std::int64_t DemoSource::renderScript(std::int64_t frames) {
    const std::int64_t chans = std::clamp<std::int64_t>(nch, 1, MAXCH);
    const std::int64_t half = saturateInt64(std::trunc(0.5 * sr));
    const std::int64_t holeLen = saturateInt64(std::trunc(0.002 * sr));
    const std::int64_t gapLen = saturateInt64(std::trunc(0.3 * sr));
    const std::int64_t clipLen = saturateInt64(std::trunc(0.005 * sr));
    const double gapFrom = 40 * sr;
    const bool lastDead = chans >= 9 && static_cast<double>(pos) > 20 * sr;

    // The script's events of each frame are the same for every channel: work
    // them out once per block.
    {
        // Begins at -half, which puts the phase steps at 0.5 s plus multiples of 13 s; the first
        // comes at 13.5 s.
        PeriodWalk w13(pos - half, wholeFrames(13 * sr));
        PeriodWalk w3(pos, wholeFrames(3 * sr)), w40(pos, wholeFrames(40 * sr));
        PeriodWalk w7(pos, wholeFrames(7 * sr)), w19(pos, wholeFrames(19 * sr));
        for (std::int64_t j = 0; j < frames; ++j) {
            const std::int64_t I = pos + j;
            const auto u = static_cast<std::size_t>(j);
            stepAt_[u] = I - half > 0 && w13.r == 0;
            // The hole moves on one channel every 3 s: at 48 kHz with 16 channels, frames 144000
            // to 144095 are blanked on channel 1.
            holeCh_[u] = w3.r < holeLen ? static_cast<std::int8_t>(floorMod(w3.q, chans)) : std::int8_t{-1};
            gapAt_[u] = static_cast<double>(I) > gapFrom && w40.r < gapLen;
            spikeCh_[u] = I > 0 && w7.r == 0 ? static_cast<std::int8_t>(floorMod(3 * w7.q, chans)) : std::int8_t{-1};
            clipCh_[u] = I > 0 && w19.r < clipLen ? static_cast<std::int8_t>(floorMod(5 * w19.q, chans)) : std::int8_t{-1};
            w13.next();
            w3.next();
            w40.next();
            w7.next();
            w19.next();
        }
    }

    for (std::int64_t c = 0; c < chans; ++c) {
        float* out = data_.data() + c * planeFrames;
        std::int64_t tone = c;
        if (chans >= 7 && c == 5) tone = 6;
        if (chans >= 7 && c == 6) tone = 5;
        double f = Tone::hz(tone, sr);
        if (c == 1) f *= 1.0003;
        const double w = twoPi * f / sr;
        const bool spare = chans >= 9 && c == chans - 1;  // carries no injected faults
        const bool dead = spare && lastDead;
        const auto ch = static_cast<std::int8_t>(c);
        double phi = phase[static_cast<std::size_t>(c)];
        // sin(phi) by rotating (sin, cos) one step per frame, started afresh
        // from phi in every block and after every phase step.
        const double sw = std::sin(w), cw = std::cos(w);
        double sn = std::sin(phi), cs = std::cos(phi);
        for (std::int64_t j = 0; j < frames; ++j) {
            const auto u = static_cast<std::size_t>(j);
            if (stepAt_[u]) {
                phi = std::fmod(phi + 445.0 * w, twoPi);
                sn = std::sin(phi);
                cs = std::cos(phi);
            }
            double v;
            if (dead) {
                v = 0;
                phi += w;
            } else {
                v = level * sn;
                phi += w;
                if (phi > twoPi) phi -= twoPi;
            }
            // The cosine line still needs the old sine, so the new one waits in ns.
            const double ns = sn * cw + cs * sw;
            cs = cs * cw - sn * sw;
            sn = ns;
            if (c == 2) v += 0.02 * level * draw();
            if (c == 3) v = std::round(v * 32768.0) / 32768.0;
            if (c == 4) v *= 0.4;
            if (c == 7) v += 0.02;
            if (!spare) {
                // The order settles overlaps: a spike replaces a hole, but a clip scales what is
                // there, so a hole stays at zero. At level 0.1 a plain tone reaches 1.4 before the
                // clip limits it to 1.
                if (holeCh_[u] == ch) v = 0;
                if (c == 0 && gapAt_[u]) v = 0;
                if (spikeCh_[u] == ch) v = 4 * level;
                if (clipCh_[u] == ch) v = std::clamp(v * 14.0, -1.0, 1.0);
            }
            // Channel 3 was rounded to 16-bit steps above, and noise would blur them.
            if (c != 3) v += draw() * 3e-6;
            out[j] = static_cast<float>(v);
        }
        phase[static_cast<std::size_t>(c)] = phi;
    }
    const std::int64_t p11 = wholeFrames(11 * sr);
    return pos >= 1 && floorDiv(pos, p11) != floorDiv(pos + frames, p11) ? 96 : 0;
}

// The pace is fixed here from block and sr; changing them later does not alter it. An earlier
// thread is joined first, since assigning to a joinable std::thread ends the process.
void DemoSource::start() {
    stop();
    stopping_.store(false);
    // A rate that is not positive would make the timer spin; pace it as 48 kHz.
    const double rate = sr > 0 ? sr : 48000.0;
    const double periodS = static_cast<double>(std::clamp<std::int64_t>(block, 1, planeFrames)) / rate;
    // At least 1, because the catch-up below divides by it.
    const std::uint64_t period =
        std::max<std::uint64_t>(1, saturateCast<std::uint64_t>(periodS * 1e9));
    timer_ = std::thread([this, period] {
        platform::setCurrentThreadName(queueName);
        std::uint64_t next = platform::hostTime();  // the first step is due at once
        while (!stopping_.load()) {
            timespec ts{};
            ts.tv_sec = static_cast<time_t>(next / 1000000000u);
            ts.tv_nsec = static_cast<long>(next % 1000000000u);
            // The deadline is absolute, so sleeping again after a signal does not lengthen the
            // wait.
            while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr) == EINTR) {
            }
            if (stopping_.load()) break;
            step();
            next += period;
            // Deadlines missed meanwhile merge into one step now, then the grid goes on.
            const std::uint64_t now = platform::hostTime();
            // With period 10, next 100 and now 125, next becomes 120: that step runs at once and
            // the following one is due at 130.
            if (now > next) next += (now - next) / period * period;
        }
    });
}

// Not to be called from onBlock on the timer thread, which cannot join itself. A sleeping thread
// notices the flag only at its next deadline.
void DemoSource::stop() {
    stopping_.store(true);
    if (timer_.joinable()) timer_.join();
}

// seconds is a stream position counted from setUp(), not a duration. between runs about every 50
// ms of rendered frames (every fifth block of 512 at 48 kHz) and once more at the end, even if
// nothing was left to render.
void DemoSource::runFast(double seconds, const std::function<void()>& between) {
    const std::int64_t target = saturateInt64(std::trunc(seconds * sr));
    if (pos >= target) {
        if (between) between();
        return;
    }
    const std::int64_t every = saturateInt64(std::trunc(sr / 20));
    std::int64_t since = 0;
    while (pos < target) {
        since += std::clamp<std::int64_t>(step(), 1, planeFrames);
        if (since >= every) {
            if (between) between();
            since = 0;
        }
    }
    if (between) between();
}

void DemoSource::advance(double seconds) {
    const std::int64_t target = saturateInt64(std::trunc(seconds * sr));
    while (pos < target) step();
}

} // namespace qv
