// The health watchdog: the system around the measurement, as system rows, so
// that a problem of the computer is not mistaken for a fault of the link.
#include "controller/controller.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>

#include "audio/devices.h"
#include "findings/c_format.h"
#include "findings/text.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

namespace {

// Two seconds of interface ticks.
constexpr std::int64_t stallTicks = 60;
// The same span as stallTicks, as clock time: 60 ticks at 30 a second. The two must be changed
// together, or the reported durations will be off.
constexpr auto stallAge = std::chrono::seconds(2);
// How long the lost count must stay put before a fell-behind episode closes.
constexpr double behindQuiet = 0.5;
// A burst longer than this names its duration.
constexpr double behindSpan = 0.2;

// Sides that keep the watchdog's rows apart in the log's repeat check.
constexpr std::int64_t sideInput = 0;
constexpr std::int64_t sideOutput = 1;
constexpr std::int64_t sideTiming = 2;
constexpr std::int64_t sideFindings = 3;

double seconds(Date::duration d) { return std::chrono::duration<double>(d).count(); }

// Two numbers can only overflow when they share a sign, so the sign of b alone tells which end to
// stop at.
std::int64_t saturatingSum(std::int64_t a, std::int64_t b) {
    std::int64_t r = 0;
    if (!__builtin_add_overflow(a, b, &r)) return r;
    return b > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

// Runs once per interface tick and compares counters with the values it saw before. The warned
// flags let a lasting condition give one row, not one on each tick.
void Controller::watchdog() {
    // 1: only a real test is watched.
    if (!running || demo) return;
    Analysis& a = *analysis;

    // 2: processor overloads reported by the device since the last tick.
    const DeviceWatcher::Overloads o = watcher.takeOverloads();
    if (o.count > 0) {
        std::string text = "audio thread overloaded on " + Devices::name(o.device);
        if (o.count != 1) text += " \u2014 " + decimal(o.count) + " times in the last 33 ms";
        systemFinding(Fault::overload, text, sideInput);
    }

    // 3: findings the analysis had to throw away. The counter moves on even
    // when the row is refused as a repeat.
    const std::int64_t missed = a.queue.missed.load();
    if (missed > reportedMissed) {
        systemFinding(Fault::overload, decimal(missed - reportedMissed) + " findings not recorded \u2014 too many at once",
                      sideFindings);
        reportedMissed = missed;
    }

    // 4: output skips go on to the pairing with input dropouts; rewinds are rows.
    if (output.unit) {
        const std::int64_t rewinds = output.rewinds.load();
        const std::vector<SkipEvent> skips = output.skipLog.drain();
        if (!skips.empty()) {
            // One anchor serves all skips of this batch, so their positions are consistent with
            // each other. It pairs a host time with a sample position.
            const AnchorPair anchor = a.anchor();
            // The floor of one keeps the division below defined while the host rate is still
            // unknown.
            const double perSec = std::max(a.hostPerSec.load(), 1.0);
            for (const SkipEvent& e : skips) {
                std::int64_t s = 0;
                if (anchor.host == 0) {
                    // Without an anchor the host time cannot be turned into a position, so the
                    // skip is placed at the present one.
                    s = nowPos();
                } else {
                    // Signed: a skip drained after newer blocks moved the anchor lies before it.
                    const double delta = static_cast<double>(platform::hostDiff(e.host, anchor.host)) / perSec;
                    const std::int64_t ahead = saturateInt64(std::round(delta * a.sr));
                    // The skip's host time marks its end, so its length is taken off. At 48000 Hz,
                    // a skip of 96 frames stamped 10 ms after the anchor lies 480 - 96 = 384
                    // frames past it. A negative length counts as zero.
                    s = saturatingSum(saturatingSum(anchor.pos, ahead), -std::max<std::int64_t>(e.frames, 0));
                }
                // No row is written here: the skip is held for the pairing, and the same position
                // and length are announced as an expected echo.
                heldSkips.push_back({s, e.frames, e.took, e.cycle});
                expectEcho(s, e.frames);
            }
        }
        if (rewinds > reportedRewinds) {
            reportedRewinds = rewinds;
            addSystemRow(Fault::dropout,
                         "output: timestamp went back by " + decimal(output.rewoundFrames.load()) +
                             " frames in all \u2014 the device restarted its clock",
                         sideOutput);
        }
    }

    // 5: our own callbacks, the IO thread's start and the analysis backlog.
    const double perSec = a.hostPerSec.load();
    const double sr = a.sr;
    const std::int64_t maxBlock = a.maxBlock.load();
    // Until the host rate, the sample rate and a first block are known, the times below have no
    // meaning, so nothing is judged.
    if (perSec > 1 && sr > 0 && maxBlock >= 1) {
        const auto ms = [perSec](double ticks) { return ticks / perSec * 1000; };
        // The length of the largest block in milliseconds: 512 frames at 48000 Hz make 10.67 ms,
        // so the warnings at half a cycle start above 5.33 ms.
        const double cycle = static_cast<double>(maxBlock) / sr * 1000;
        // Takes the larger of the peak kept for the run and the live counter, so a peak held in
        // just one of them still counts.
        const double in = ms(static_cast<double>(std::max(runMaxIn, input.maxCallback.load())));
        const double out = genRun ? ms(static_cast<double>(std::max(runMaxOut, output.maxCallback.load()))) : 0;
        const double shared = ms(static_cast<double>(cycleShare.maxSum.load()));
        if (output.cycle) {
            // One IO cycle for both callbacks: only their sum says anything.
            if (!warnedSlowIn) {
                const double sum = ms(static_cast<double>(std::max(runMaxCycle, cycleShare.maxSum.load())));
                if (sum > 0.5 * cycle) {
                    warnedSlowIn = true;
                    addSystemRow(Fault::overload,
                                 formatC("Quorvadel's own callbacks took up to %.2f ms of one %.2f ms IO cycle "
                                         "(JACK allows about 90 %%)",
                                         sum, cycle),
                                 sideTiming);
                }
            }
        } else {
            if (!warnedSlowIn && in > 0.5 * cycle) {
                warnedSlowIn = true;
                addSystemRow(Fault::overload,
                             formatC("Quorvadel's own input callback took %.2f ms of a %.2f ms cycle", in, cycle),
                             sideTiming);
            }
            if (genRun && reportedOut.buf > 0 && !warnedSlowOut) {
                // Output is judged by its own buffer length, which can differ from the input's, so
                // the same callback time may pass on one side and not on the other.
                const double outCycle = static_cast<double>(std::max<std::int64_t>(reportedOut.buf, 1)) / sr * 1000;
                if (out > 0.5 * outCycle) {
                    warnedSlowOut = true;
                    addSystemRow(Fault::overload,
                                 formatC("Quorvadel's own output callback took %.2f ms of a %.2f ms cycle", out,
                                         outCycle),
                                 sideTiming);
                }
            }
        }

        if (!warnedLate) {
            // With a shared cycle the output side holds the start times; otherwise the input's are
            // used.
            const std::int64_t lateMin = output.cycle ? output.lateMin.load() : input.lateMin.load();
            const std::int64_t lateMax = output.cycle ? output.lateMax.load() : input.lateMax.load();
            // The maximum is the mark of no measurement yet.
            if (lateMin != std::numeric_limits<std::int64_t>::max() && lateMin < lateMax) {
                // Measures how far the start times scatter, not how late they are: a constant
                // delay gives no spread. From 0.2 ms to 6.0 ms is 5.8 ms, over half of a 10.67 ms
                // cycle. Subtracting as doubles avoids integer overflow.
                const double spread = ms(static_cast<double>(lateMax) - static_cast<double>(lateMin));
                if (spread > 0.5 * cycle) {
                    warnedLate = true;
                    addSystemRow(Fault::overload,
                                 formatC("the IO thread started %.2f ms later than usual in a %.2f ms cycle \u2014 "
                                         "the system, not Quorvadel (its callbacks take at most %.2f ms)",
                                         spread, cycle, std::max({in, out, shared})),
                                 sideTiming);
                }
            }
        }

        const std::int64_t backlog = pipe.deliveredFrames() - pipe.lostFrames() - pipe.consumedFrames();
        const double backlogMs = static_cast<double>(backlog) / sr * 1000;
        // Kept up on each tick, also after the warning was given, so the peak covers later growth.
        runMaxBacklogMs = std::max(runMaxBacklogMs, backlogMs);
        const std::int64_t capacity = pipe.capacity();
        // Warns at half the buffer, while there is still room left. With a capacity of 96000
        // frames that is above 48000, or one second at 48000 Hz.
        if (!warnedBacklog && capacity > 0 && backlog > capacity / 2) {
            warnedBacklog = true;
            addSystemRow(Fault::overload,
                         formatC("the analysis is running %.0f ms behind \u2014 Quorvadel is short of processor time",
                                 backlogMs),
                         sideTiming);
        }
    }

    // 6: the analysis itself; it still sees the previous tick's block count.
    analysisWatch();

    // 7: an input that stops delivering audio.
    const Date now = std::chrono::system_clock::now();
    const std::int64_t delivered = pipe.delivered();
    if (delivered == watchedBlocks) {
        // Equality, not "at least", makes the row appear once per stall, although the counter goes
        // on rising.
        if (++silentTicks == stallTicks) {
            // Dated back by the two seconds already waited, so the later duration covers the whole
            // silence: audio that returns 3 s after the row is reported as 5 s.
            stalledSince = now - stallAge;
            const auto device = selectedInput();
            const std::string who = device ? device->name : std::string("the input device");
            std::string cause;
            // The order matters: with no failed callback there was simply no audio, a stored error
            // code comes next, and only failures without a code are put down to block size.
            if (input.failedCallbacks.load() < 1)
                cause = "no audio from " + who;
            else if (const std::int32_t error = input.lastRenderError.load(); error != 0)
                cause = who + " returns error " + decimal(error) + " instead of audio";
            else
                cause = who + " delivers blocks larger than the buffers";
            systemFinding(Fault::dropout, cause + " for 2 s \u2014 the test is stalled", sideInput);
        }
    } else {
        // A single new block ends the stall and restarts the count.
        watchedBlocks = delivered;
        silentTicks = 0;
        if (stalledSince) {
            const Date since = *stalledSince;
            stalledSince.reset();
            // Marked as cleared and on the same side as the stall row. This is written only if a
            // stall was reported, so shorter gaps leave no trace here.
            addRow(Fault::dropout, -1, a.pos.load(), "audio back after " + shortDuration(seconds(now - since)),
                   {.cleared = true, .side = sideInput});
        }
    }
}

// Must run before the watchdog updates watchedBlocks. Otherwise that count would already equal the
// delivered one, and a stuck analysis would look like an input that is silent.
void Controller::analysisWatch() {
    const Date now = std::chrono::system_clock::now();

    // 1-2: frames the capture pipe dropped, gathered into one episode per burst.
    const std::int64_t lost = pipe.lostFrames();
    if (lost > reportedLost) {
        // Starts from the count before this loss, so the first lost frames belong to the episode.
        // This has to come before reportedLost moves on.
        if (!behindSince) behindSince = BehindEpisode{nowPos(), reportedLost, now};
        reportedLost = lost;
        // Each further loss restarts the quiet time, so losses that follow closely become one row.
        behindGrew = now;
    }
    closeBehind(false);

    // 3: an analysis that takes no block while input keeps arriving.
    const std::int64_t taken = analysis->blocks.load();
    if (taken == analysedBlocks) {
        // Only ticks on which new audio came in are counted. A silent input neither adds to the
        // count nor resets it, and is left to the stall check in watchdog.
        if (pipe.delivered() != watchedBlocks && ++stuckTicks == stallTicks) {
            analysisStuckSince = now - stallAge;
            addSystemRow(Fault::overload,
                         "the analysis has stopped for 2 s while audio keeps arriving \u2014 the log is not up to date",
                         sideTiming);
        }
    } else {
        analysedBlocks = taken;
        stuckTicks = 0;
        if (analysisStuckSince) {
            const Date since = *analysisStuckSince;
            analysisStuckSince.reset();
            // Goes to the log directly, and writeLast is called only if the log accepted the
            // entry.
            if (log.add(Fault::overload, -1, nowPos(), analysis->sr, now,
                        "the analysis is running again after " + shortDuration(seconds(now - since)),
                        {.cleared = true, .side = sideTiming}))
                writeLast();
        }
    }
}

// Ends an open episode and writes its one row. Without force it waits until the lost count has
// stood still for more than half a second.
void Controller::closeBehind(bool force) {
    if (!behindSince) return;
    if (!force && !(seconds(std::chrono::system_clock::now() - behindGrew) > behindQuiet)) return;
    const BehindEpisode e = *behindSince;
    // Cleared before the tests below, so an episode that closes when nothing is running is dropped
    // without a row. A forced close must therefore come while running is still set.
    behindSince.reset();
    const std::int64_t lost = reportedLost - e.lost;
    if (lost <= 0 || !running) return;
    const double rate = std::max(analysis->sr, 1.0);
    // Measured to the last growth, not to now, so the quiet wait is not counted as part of the
    // burst.
    const double span = seconds(behindGrew - e.at);
    // The time is the lost audio itself: 480 frames at 48000 Hz are 10.00 ms. The span added below
    // is how long the losses went on.
    std::string text = formatC("Quorvadel fell behind: %lld frames not checked (%.2f ms)", static_cast<long long>(lost),
                               static_cast<double>(lost) / rate * 1000);
    if (span > behindSpan) text += " over " + shortDuration(span);
    text += " \u2014 not a fault of the link";
    // Placed where the episode began, not where it was closed.
    addRow(Fault::overload, -1, e.pos, std::move(text), {.side = sideTiming});
}

// Channel -1 marks a row that belongs to no channel, and the side goes into the options of the
// entry. Nothing is written once the run has ended.
void Controller::addSystemRow(Fault kind, const std::string& text, std::int64_t side) {
    if (!running) return;
    addRow(kind, -1, nowPos(), text, {.side = side});
}

}  // namespace qv
