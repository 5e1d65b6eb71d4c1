// Input dropouts paired with output skips, echo windows of output skips, and
// dead channels that went silent together.
#include "controller/controller.h"

#include <algorithm>
#include <cmath>
#include <span>

#include "findings/c_format.h"
#include "saturate.h"

namespace qv {

namespace {

// Integer arithmetic on positions that may come from far outside (a saturated
// skip length, the -2^62 "no format change" mark): clamped, never wrapped.
std::int64_t plus(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    // A sum can overflow only when both operands have the same sign, so the sign of b alone tells
    // which end to clamp to.
    if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
    return r;
}

std::int64_t minus(std::int64_t a, std::int64_t b) noexcept {
    std::int64_t r = 0;
    // Here the sign works the other way round: only taking away a negative b can run past the top.
    if (__builtin_sub_overflow(a, b, &r)) return b < 0 ? INT64_MAX : INT64_MIN;
    return r;
}

// |a - b| without a signed overflow: the unsigned difference is exact.
std::uint64_t distance(std::int64_t a, std::int64_t b) noexcept {
    const auto ua = static_cast<std::uint64_t>(a);
    const auto ub = static_cast<std::uint64_t>(b);
    return a >= b ? ua - ub : ub - ua;
}

bool within(std::int64_t a, std::int64_t b, std::int64_t tolerance) noexcept {
    // The sign is tested first because a negative tolerance cast to unsigned would become huge and
    // match everything.
    return tolerance >= 0 && distance(a, b) <= static_cast<std::uint64_t>(tolerance);
}

std::int64_t whole(double x) noexcept { return saturateInt64(std::trunc(x)); }

// The figures every flush derives afresh from the run.
struct Allowance {
    double sr = 0;
    std::int64_t blk = 64;     // frames
    double blockTicks = 0;     // host ticks of one block
    double perSec = 1;         // host ticks per second, at least 1

    // perSec is kept at 1 or more by flushDrops, so this never divides by zero.
    double ms(double ticks) const noexcept { return ticks / perSec * 1000; }
    // The margin around a skip's moment that still counts as the same cycle.
    std::int64_t margin() const noexcept { return plus(plus(blk, blk), whole(0.005 * sr)); }
};

}  // namespace

void Controller::markDrop(std::int64_t sample) { markRow(Fault::dropout, -1, sample); }

// Tries to explain each held dropout by a held output skip of the same length and moment, and
// writes such a pair as one row. What finds no partner becomes an input or output row of its own
// once it has waited long enough; until then it goes back to the held lists for the next call.
// With `force` nothing waits.
void Controller::flushDrops(bool force) {
    if (heldDrops.empty() && heldSkips.empty()) return;
    const double hostPerSec = analysis->hostPerSec.load();
    Allowance a;
    a.sr = analysis->sr;
    // The floor of 64 frames keeps the pairing margin and the slowness limit above zero when
    // neither block size is known yet.
    a.blk = std::max({runBlock, analysis->maxBlock.load(), std::int64_t{64}});
    // 512 frames at 48000 Hz last 10.67 ms, expressed here in host ticks so that callback times
    // can be compared with it directly.
    a.blockTicks = static_cast<double>(a.blk) / a.sr * hostPerSec;
    a.perSec = std::max(hostPerSec, 1.0);
    const std::int64_t hold = whole(0.15 * a.sr);
    const std::int64_t second = whole(a.sr);
    const std::int64_t formatNear = whole(2 * a.sr);
    const std::int64_t pos = analysis->pos.load();

    // The held lists are emptied first because the loops below put the entries that must keep
    // waiting back into them.
    std::vector<RawFinding> drops = std::move(heldDrops);
    std::vector<HeldSkip> skips = std::move(heldSkips);
    heldDrops.clear();
    heldSkips.clear();
    // Each dropout takes the first skip that fits, so going through them by position pairs the
    // earlier ones first; equal positions keep their order of arrival.
    std::stable_sort(drops.begin(), drops.end(),
                     [](const RawFinding& x, const RawFinding& y) { return x.sample < y.sample; });

    const auto written = [&](std::int64_t sample, double ms) {
        // Call this only right after addRow has returned true: the snapshot request is tied to the
        // serial of the last row in the log.
        markDrop(sample);
        requestSnapshot(-1, sample, ms, Fault::dropout);
    };

    for (const RawFinding& d : drops) {
        // Pairing is tried before the waiting time is checked, so a pair is written as soon as
        // both halves are held. When the devices differ, each side is reported separately.
        if (analysis->sameDevice) {
            const std::int64_t frames = saturateInt64(d.extra);
            const auto match = std::find_if(skips.begin(), skips.end(), [&](const HeldSkip& s) {
                // Lengths may differ by 2 frames and positions by two blocks plus 5 ms: with 512
                // frames at 48000 Hz that is 1024 + 240 = 1264 frames.
                return within(s.frames, frames, 2) && within(s.sample, d.sample, a.margin());
            });
            if (match != skips.end()) {
                // Copied before the erase, which invalidates the iterator. Taking the skip out
                // keeps it from explaining a second dropout or getting an output row below.
                const HeldSkip skip = *match;
                skips.erase(match);
                const std::string tc = timecodeDate(date(d.sample), fps());
                // The pair's row stands at the dropout's position, so echo windows opened for this
                // skip take over that timecode in place of the skip's own.
                for (EchoWindow& e : echoes)
                    if (e.base == skip.sample) e.tc = tc;
                const std::uint64_t inTicks = saturateCast<std::uint64_t>(d.aux);
                std::uint64_t cycleTicks = skip.cycle;
                // A cycle of 0 means no figure was recorded; the input and output times are then
                // added, stopping at the largest value instead of wrapping round to a small one.
                if (cycleTicks == 0 && __builtin_add_overflow(inTicks, skip.took, &cycleTicks)) cycleTicks = UINT64_MAX;
                // More than half a block's time puts the cause on the callbacks: for 512 frames at
                // 48000 Hz the limit is 5.33 ms.
                const char* cause = static_cast<double>(cycleTicks) > a.blockTicks / 2
                                        ? "Quorvadel's own callbacks were too slow"
                                        : "the system did not run the IO thread in time";
                std::string text =
                    formatC("in and out: %.0f frames (%.2f ms) neither captured nor played \u2014 ", d.extra, d.value);
                text += cause;
                text += formatC(" (in the cycle before Quorvadel took %.2f ms in, %.2f ms out)",
                                a.ms(static_cast<double>(inTicks)), a.ms(static_cast<double>(skip.took)));
                if (addRow(Fault::dropout, -1, d.sample, std::move(text), {.value = d.value}))
                    written(d.sample, d.value);
                // The skip stays used up even if the log did not take the row, so the same event
                // is not tried again as an output row.
                continue;
            }
        }
        // Up to a quarter of a second of missing frames waits 0.15 s for its partner; a longer
        // dropout waits 1.15 s.
        const std::int64_t wait = plus(hold, d.extra > 0.25 * a.sr ? second : 0);
        if (!force && minus(pos, d.sample) <= wait) {
            heldDrops.push_back(d);
            continue;
        }
        bool added = false;
        // The tolerance is one frame less than two seconds, so a dropout exactly two seconds from
        // the format change is treated as an ordinary one.
        if (within(d.sample, lastFormatAt, formatNear - 1)) {
            added = addRow(Fault::dropout, -1, d.sample,
                           formatC("input: %.0f frames (%.2f ms) not delivered while the device changed its format",
                                   d.extra, d.value),
                           {.value = d.value, .counted = false});
        } else {
            std::string text = formatC("input: %.0f frames not delivered (%.2f ms)", d.extra, d.value);
            if (!demo) text += formatC("; Quorvadel's input callback before it took %.2f ms", a.ms(d.aux));
            added = addRow(Fault::dropout, -1, d.sample, std::move(text), {.value = d.value, .quiet = whole(a.sr / 100)});
        }
        if (added) written(d.sample, d.value);
    }

    // Only skips that no dropout claimed are left here. They follow the same waiting rule, so a
    // dropout that arrives on a later call can still claim one.
    for (const HeldSkip& s : skips) {
        const auto frames = static_cast<double>(s.frames);
        const std::int64_t wait = plus(hold, frames > 0.25 * a.sr ? second : 0);
        if (!force && minus(pos, s.sample) <= wait) {
            heldSkips.push_back(s);
            continue;
        }
        const double ms = frames / a.sr * 1000;
        bool added = false;
        if (within(s.sample, lastFormatAt, formatNear - 1)) {
            added = addRow(Fault::dropout, -1, s.sample,
                           formatC("output: %.0f frames (%.2f ms) not played while the device changed its format",
                                   frames, ms),
                           {.value = ms, .side = 1, .counted = false});
        } else {
            std::string text =
                formatC("output: %.0f frames (%.2f ms) left the interface without data from Quorvadel", frames, ms);
            // The larger of the two is used because cycle may be 0 while took holds a real time.
            const std::uint64_t m = std::max(s.took, s.cycle);
            // The length is tested before the callback times, so a hole of a second or more is
            // called a restart however slow the callbacks were.
            if (ms >= 1000)
                text += " \u2014 the output stream stopped and restarted";
            else if (static_cast<double>(m) > a.blockTicks / 2)
                text += formatC(" \u2014 Quorvadel's own callbacks were too slow (%.2f ms in the cycle before)",
                                a.ms(static_cast<double>(m)));
            else
                text += formatC(" \u2014 the system did not call it in time (its callback before took %.2f ms)",
                                a.ms(static_cast<double>(s.took)));
            added = addRow(Fault::dropout, -1, s.sample, std::move(text), {.value = ms, .side = 1});
        }
        if (added) written(s.sample, ms);
    }
}

// Works out where the hole of an output skip should reappear at the input and stores that stretch
// as a window, together with the skip's timecode and its position as `base`, by which flushDrops
// finds the window again.
void Controller::expectEcho(std::int64_t sample, std::int64_t frames) {
    const double sr = analysis->sr;
    double rt = 0;
    // Takes the middle of the round-trip range if there is one with a non-negative upper end;
    // otherwise the reported device and stream latencies of both directions are added up.
    if (const auto fig = roundTripFigures(); fig && fig->hwHi >= 0)
        rt = (fig->hwLo + fig->hwHi) / 2;
    else
        rt = static_cast<double>(reportedIn.dev + reportedIn.stream + reportedOut.dev + reportedOut.stream);
    const std::int64_t blk = std::max({runBlock, analysis->maxBlock.load(), std::int64_t{64}});
    const std::int64_t m = plus(plus(blk, blk), whole(0.005 * sr));
    const std::int64_t arrives = plus(sample, whole(rt));
    // The end gets two more blocks than the start. For a skip of 480 frames at 100000, with a
    // round trip of 1000 and blocks of 512 at 48000 Hz, m is 1264 and the window runs from 99736
    // to 103768.
    echoes.push_back({minus(arrives, m), plus(plus(plus(arrives, frames), m), plus(blk, blk)),
                      timecodeDate(date(sample), fps()), sample});
    const std::int64_t keep = whole(5 * sr);
    const std::int64_t pos = analysis->pos.load();
    // Windows that ended more than five seconds ago are dropped here, which keeps the list short
    // without a timer.
    std::erase_if(echoes, [&](const EchoWindow& e) { return minus(pos, e.to) > keep; });
}

// Gathers channels that went dead within 0.1 s of each other into one row. A group is written once
// 0.15 s of audio has passed since its latest member arrived, or at once with `force`; otherwise
// it stays held as a whole.
void Controller::flushDead(bool force) {
    if (heldDead.empty()) return;
    const double sr = analysis->sr;
    const std::int64_t hold = whole(0.15 * sr);
    const std::int64_t near = whole(0.1 * sr);
    const std::int64_t pos = analysis->pos.load();
    std::vector<HeldDead> found = std::move(heldDead);
    heldDead.clear();
    // The grouping below only looks at neighbours, so the entries must be in order of position.
    std::stable_sort(found.begin(), found.end(),
                     [](const HeldDead& x, const HeldDead& y) { return x.r.sample < y.r.sample; });

    // A negative clearedAtPos means there was no clearing to compare with.
    const auto beforeClear = [&](std::int64_t since) { return clearedAtPos >= 0 && since < clearedAtPos; };
    const auto stillGone = [&](std::int64_t since) {
        return "still no signal \u2014 gone since " + timecodeDate(date(since), fps()) + ", before the log was cleared";
    };
    const auto snapshotOf = [&](std::int64_t channel) -> std::shared_ptr<const Snapshot> {
        const auto it = dropSnapshots.find(channel);
        return it != dropSnapshots.end() ? it->second : nullptr;
    };

    std::vector<HeldDead> kept;
    for (std::size_t i = 0; i < found.size();) {
        const std::int64_t first = found[i].r.sample;
        std::size_t end = i;
        std::int64_t arrived = found[i].arrived;
        // The distance is measured from the first member, not the previous one: falls at 0, 80 and
        // 160 ms give a group of two and a separate third.
        while (end < found.size() && minus(found[end].r.sample, first) <= near)
            arrived = std::max(arrived, found[end++].arrived);
        const auto group = std::span(found).subspan(i, end - i);
        i = end;
        if (!force && minus(pos, arrived) <= hold) {
            kept.insert(kept.end(), group.begin(), group.end());
            continue;
        }

        const HeldDead& f = group.front();
        const bool before = beforeClear(first);
        // A fault that began before the log was cleared gets a row at the present position, with a
        // text naming its true start and no snapshot.
        const std::int64_t sample = before ? nowPos() : first;
        if (group.size() == 1) {
            if (addRow(Fault::dead, f.r.channel, sample, before ? stillGone(first) : f.text,
                       {.value = f.r.value, .snapshot = before ? nullptr : snapshotOf(f.r.channel)}))
                markRow(Fault::dead, f.r.channel, sample);
            continue;
        }

        std::vector<std::int64_t> channels;
        for (const HeldDead& h : group) channels.push_back(h.r.channel);
        std::sort(channels.begin(), channels.end());
        // A channel may be held twice within one group; without this the count could wrongly reach
        // the total and read as all channels.
        channels.erase(std::unique(channels.begin(), channels.end()), channels.end());
        const auto count = static_cast<std::int64_t>(channels.size());
        // In loopback only the channels that are fed can lose a signal, so the total is limited to
        // them.
        const std::int64_t total =
            analysis->loopback ? std::min(analysis->nch, analysis->fedChannels) : analysis->nch;
        const bool all = count >= total;
        std::string head;
        if (all) {
            head = "all " + decimal(count) + " channels at once";
        } else {
            head = decimal(count) + " channels at once (";
            for (const char ch : channelRanges(channels)) head += ch == ',' ? std::string(", ") : std::string(1, ch);
            head += ")";
        }
        if (addRow(Fault::dead, -1, sample, head + ": " + (before ? stillGone(first) : f.text),
                   {.value = f.r.value,
                    .snapshot = before ? nullptr : snapshotOf(channels.front()),
                    .members = channels,
                    .allMembers = all}))
            for (const std::int64_t ch : channels) markRow(Fault::dead, ch, sample);
    }
    heldDead = std::move(kept);
}

}  // namespace qv
