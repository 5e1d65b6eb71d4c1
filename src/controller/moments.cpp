// Gaps and glitches held briefly and grouped into moments: one row per
// finding on one channel, one whole-stream row for a moment across channels,
// and an output skip's echo named as such.
#include "controller/controller.h"

#include <algorithm>
#include <cmath>

#include "findings/c_format.h"
#include "saturate.h"

namespace qv {

namespace {

// Widens the text for reading only: "1,3" from channelRanges becomes "1, 3".
std::string spacedRanges(const std::vector<std::int64_t>& channels) {
    std::string out;
    for (char c : channelRanges(channels)) {
        out += c;
        if (c == ',') out += ' ';
    }
    return out;
}

// For a gap, value is its length in milliseconds and extra its length in samples; every other kind
// is worded by glitchText.
std::string describe(Fault kind, const RawFinding& r) {
    if (kind == Fault::gap) return formatC("silent gap of %.2f ms (%.0f samples)", r.value, r.extra);
    return Controller::glitchText(r);
}

}  // namespace

// A raw code that matches no GlitchHow falls back to the step wording, so some text always comes
// out.
std::string Controller::glitchText(const RawFinding& r) {
    switch (glitchHowFromRaw(r.how).value_or(GlitchHow::step)) {
    case GlitchHow::jump:
        // A jump may be found by phase while its samples stay under the limit. The limit is then
        // left out, as the value did not exceed it.
        if (r.value >= r.extra) return formatC("the waveform jumped %.3f off the tone (limit %.3f)", r.value, r.extra);
        return formatC("the tone's phase jumped (samples up to %.3f off)", r.value);
    case GlitchHow::slip:
        return formatC("the stream slipped %+.1f samples \u2014 the tone's phase moved at once (timed to within 1/12 s)",
                       r.aux);
    case GlitchHow::step:
    case GlitchHow::more:
        break;
    }
    return formatC("step of %.3f between two samples (limit %.3f)", r.value, r.extra);
}

// Groups the held findings, emits the groups that are ripe and puts the others back for the next
// call. With force nothing waits, so held ends up empty.
void Controller::flushHeld(bool force) {
    if (held.empty()) return;
    const double sr = analysis->sr;
    // 10 ms to group by and 100 ms to wait: 480 and 4800 samples at 48 kHz.
    const std::int64_t window = saturateInt64(std::trunc(0.01 * sr));
    const std::int64_t hold = saturateInt64(std::trunc(0.1 * sr));
    const std::int64_t pos = analysis->pos.load();
    struct Moment {
        Fault kind;
        std::vector<RawFinding> findings;
    };
    std::vector<Moment> moments;
    std::vector<HeldFinding> kept;
    // Each kind is grouped by itself, so a glitch and a gap at the same sample give two moments.
    // Held findings must be of these two kinds, because held is rebuilt from these passes alone.
    for (const Fault kind : {Fault::glitch, Fault::gap}) {
        std::vector<HeldFinding> of;
        for (const HeldFinding& h : held)
            if (h.r.kind == rawValue(kind)) of.push_back(h);
        std::stable_sort(of.begin(), of.end(),
                         [](const HeldFinding& a, const HeldFinding& b) { return a.r.sample < b.r.sample; });
        for (std::size_t i = 0; i < of.size();) {
            // The window is counted from the first finding, not from the previous one. At 48 kHz,
            // samples 0 and 300 form one moment and 600 starts the next. The first always fits its
            // own window, so end moves past i and the loop advances.
            const std::int64_t first = of[i].r.sample;
            std::size_t end = i;
            // The latest arrival in the group counts, so a finding that joins late prolongs the
            // wait for all of them.
            std::int64_t arrived = of[i].arrived;
            while (end < of.size() && of[end].r.sample - first <= window) arrived = std::max(arrived, of[end++].arrived);
            // An earlier drop or skip that is itself still held keeps the moment back, however
            // long it has waited.
            const bool pending =
                std::any_of(heldDrops.begin(), heldDrops.end(), [&](const RawFinding& d) { return d.sample < first; }) ||
                std::any_of(heldSkips.begin(), heldSkips.end(), [&](const HeldSkip& s) { return s.sample < first; });
            if (!force && (pending || pos - arrived <= hold)) {
                // A group is kept whole and formed anew next time, together with what has arrived
                // since.
                kept.insert(kept.end(), of.begin() + static_cast<std::ptrdiff_t>(i),
                            of.begin() + static_cast<std::ptrdiff_t>(end));
            } else {
                Moment m{kind, {}};
                for (std::size_t j = i; j < end; ++j) m.findings.push_back(of[j].r);
                moments.push_back(std::move(m));
            }
            i = end;
        }
    }
    held = std::move(kept);
    // The passes ran one kind after the other; this restores time order across both, with the
    // glitch first when the samples are equal.
    std::stable_sort(moments.begin(), moments.end(), [](const Moment& a, const Moment& b) {
        return a.findings.front().sample < b.findings.front().sample;
    });
    for (const Moment& m : moments) emitMoment(m.kind, m.findings);
}

// Findings on a single channel get a row each. Findings on several channels share one row with
// channel -1 and the channels listed as members.
void Controller::emitMoment(Fault kind, const std::vector<RawFinding>& findings) {
    if (findings.empty()) return;
    // Both ends of a window belong to it, and the first match wins. The pointer leads into echoes,
    // so it holds only while that list is unchanged.
    const auto echoAt = [this](std::int64_t s) -> const EchoWindow* {
        for (const EchoWindow& e : echoes)
            if (e.from <= s && s <= e.to) return &e;
        return nullptr;
    };
    std::vector<std::int64_t> channels;
    for (const RawFinding& r : findings) channels.push_back(r.channel);
    std::sort(channels.begin(), channels.end());
    channels.erase(std::unique(channels.begin(), channels.end()), channels.end());

    if (channels.size() == 1) {
        const RawFinding* first = &findings.front();
        // The earliest finding decides for the whole moment: if it lies in an echo window, one
        // uncounted row stands for all of them and no snapshot is requested.
        for (const RawFinding& r : findings)
            if (r.sample < first->sample) first = &r;
        if (const EchoWindow* e = echoAt(first->sample)) {
            addRow(kind, first->channel, first->sample,
                   describe(kind, *first) + " \u2014 the output skip at " + e->tc + " coming back",
                   {.value = first->value, .counted = false});
            return;
        }
        // 5 ms, or 240 samples at 48 kHz.
        const std::int64_t quiet = saturateInt64(std::trunc(analysis->sr / 200));
        for (const RawFinding& r : findings) {
            // When addRow returns false there is no row to mark and no snapshot to request.
            if (!addRow(kind, r.channel, r.sample, describe(kind, r), {.value = r.value, .quiet = quiet})) continue;
            markRow(kind, r.channel, r.sample);
            requestSnapshot(r.channel, r.sample, r.value, kind);
        }
        return;
    }

    // The strongest finding of each channel; an equal value keeps the earlier one.
    std::vector<const RawFinding*> entries;
    for (const RawFinding& r : findings) {
        auto it = std::find_if(entries.begin(), entries.end(),
                               [&](const RawFinding* e) { return e->channel == r.channel; });
        if (it == entries.end()) {
            if (r.value > -1) entries.push_back(&r);
        } else if (r.value > (*it)->value) {
            *it = &r;
        }
    }
    if (entries.empty()) return;
    std::vector<std::int64_t> seen;
    const RawFinding* top = entries.front();
    std::int64_t first = entries.front()->sample;
    for (const RawFinding* e : entries) {
        seen.push_back(e->channel);
        if (e->value > top->value) top = e;
        first = std::min(first, e->sample);
    }
    // set_difference below needs sorted input. Each channel has one entry, so there are no
    // duplicates here.
    std::sort(seen.begin(), seen.end());

    // A gap is expected on the channels in carryingMask, a glitch on those in armedMask.
    const std::uint64_t mask = kind == Fault::gap ? analysis->carryingMask.load() : analysis->armedMask.load();
    // Starting from the seen channels keeps the expected count at least as large as the seen one.
    // The mask has 64 bits and a larger shift is undefined, so a higher channel counts only if it
    // was seen.
    std::vector<std::int64_t> expected = seen;
    for (std::int64_t c = 0; c < std::min<std::int64_t>(analysis->nch, 64); ++c)
        if ((mask >> c) & 1u) expected.push_back(c);
    std::sort(expected.begin(), expected.end());
    expected.erase(std::unique(expected.begin(), expected.end()), expected.end());
    std::vector<std::int64_t> missing;
    std::set_difference(expected.begin(), expected.end(), seen.begin(), seen.end(), std::back_inserter(missing));

    const auto nSeen = static_cast<std::int64_t>(seen.size());
    const auto nExpected = static_cast<std::int64_t>(expected.size());
    std::string head;
    // With 16 expected the bound is 14.4: 15 seen reads "15 of 16" and names the missing one,
    // while 14 seen lists the seen channels instead.
    if (missing.empty()) {
        head = "all " + decimal(nSeen) + " channels at once";
    } else if (static_cast<double>(nSeen) >= 0.9 * static_cast<double>(nExpected)) {
        head = decimal(nSeen) + " of " + decimal(nExpected) + " channels at once (not seen on ch " +
               spacedRanges(missing) + ")";
    } else {
        head = decimal(nSeen) + " channels at once (" + spacedRanges(seen) + ")";
    }

    const EchoWindow* echo = echoAt(first);
    std::string detail;
    if (kind == Fault::gap) {
        // Lengths within one sample of the strongest count as equal; otherwise the text says "up
        // to".
        const bool differ = std::any_of(entries.begin(), entries.end(),
                                        [&](const RawFinding* e) { return std::fabs(e->extra - top->extra) > 1; });
        detail = differ ? formatC("silent gap of up to %.2f ms (%.0f samples)", top->value, top->extra)
                        : describe(kind, *top);
    } else if (top->how == rawValue(GlitchHow::slip)) {
        // Only slips carry a slip in aux; a step's or jump's aux is a place in its buffer.
        std::vector<double> slips;
        for (const RawFinding* e : entries)
            if (e->how == rawValue(GlitchHow::slip)) slips.push_back(e->aux);
        // The middle value is reported, the upper one for an even count: -2, 1, 3, 4 gives 3. The
        // list is never empty, because top itself is a slip.
        std::sort(slips.begin(), slips.end());
        detail = formatC("the stream slipped %+.1f samples \u2014 the tones' phase moved at once",
                         slips[slips.size() / 2]);
    } else if (top->how == rawValue(GlitchHow::jump)) {
        detail = streamJumpWords(findings, *top, echo == nullptr);
    } else {
        detail = formatC("a step, largest %.3f on ch %d (limit %.3f)", top->value, top->channel + 1, top->extra);
    }

    const bool all = missing.empty();
    if (echo) {
        if (addRow(kind, -1, first, head + ": " + detail + " \u2014 the output skip at " + echo->tc + " coming back",
                   {.value = top->value, .members = seen, .allMembers = all, .counted = false})) {
            for (std::int64_t c : seen) markRow(kind, c, first);
        }
        return;
    }
    if (!addRow(kind, -1, first, head + ": " + detail, {.value = top->value, .members = seen, .allMembers = all}))
        return;
    for (std::int64_t c : seen) markRow(kind, c, first);
    // One snapshot stands for the moment: the strongest channel, at the earliest sample of all the
    // channels.
    requestSnapshot(top->channel, first, top->value, kind);
}

}  // namespace qv
