// Raw findings of the analysis into rows of the log: the routes of each
// finding, the confirmation of lasting faults and the steps after a row.
#include "controller/controller.h"

#include <algorithm>
#include <cmath>
#include <unordered_map>

#include "findings/c_format.h"
#include "interface/meter_bridge_view.h"
#include "platform/host_time.h"
#include "saturate.h"

namespace qv {

namespace {

// The quiet times that depend on the sample rate, read once per drain.
struct Quiet {
    // Quiet times in frames: a hundredth, a tenth and a full second, or 480, 4800 and 48000 at
    // 48000 Hz.
    std::int64_t q100 = 0, q10 = 0, q1 = 0;
};

std::string bitsText(double v) {
    return v > 0 ? decimal(saturateInt64(std::trunc(v))) + " bit" : std::string("no grid");
}

// A meter flash of one finding; `both` flashes the level bridge too, not only
// the deviation bridge.
struct Flash {
    std::int64_t channel;
    Fault kind;
    bool both;
};

// The flashes of a drain in order, leaving out those that a later one on the
// same meter (or on every meter) replaces anyway: a burst of findings costs
// one flash per meter, not one per finding.
void flash(MeterBridgeView* levels, MeterBridgeView* deviations, const std::vector<Flash>& flashes) {
    // Goes through the list once per bridge, because the level bridge skips the flashes without
    // `both` and so may keep a different set.
    for (MeterBridgeView* view : {levels, deviations}) {
        const bool all = view == deviations;
        std::vector<bool> keep(flashes.size(), false);
        std::vector<bool> taken(MAXCH, false);
        // Walking backwards meets the latest flash of each meter first. A flash for every meter
        // ends the walk, since it covers whatever came before it.
        for (std::size_t i = flashes.size(); i-- > 0;) {
            const Flash& f = flashes[i];
            if (!all && !f.both) continue;
            if (f.channel < 0) {
                keep[i] = true;
                break;
            }
            if (f.channel < MAXCH && !taken[static_cast<std::size_t>(f.channel)]) {
                taken[static_cast<std::size_t>(f.channel)] = true;
                keep[i] = true;
            }
        }
        // The kept flashes are sent in their original order, so one for a single channel still
        // lands on top of an earlier one for every meter.
        for (std::size_t i = 0; i < flashes.size(); ++i)
            if (keep[i]) view->flag(flashes[i].channel, flashes[i].kind);
    }
}

// The text of a finding that becomes a row of its own or a lasting fault.
std::string rowText(Fault kind, const RawFinding& f, double sr, const Limits& limits, std::int64_t runStartPos) {
    std::string text;
    switch (kind) {
    case Fault::dropout:
        // Positive lengths are routed to heldDrops before a text is made, so extra is zero or
        // negative here and the sign is turned for display.
        text = formatC("input: timestamp went back by %.0f frames \u2014 the device restarted its clock", -f.extra);
        break;
    case Fault::glitch:
        text = "buffer repeated verbatim";
        break;
    case Fault::clip:
        text = formatC("hit 0 dBFS (%.4f)", f.value);
        break;
    case Fault::dead: {
        // Levels at or below -140 are shown as minus infinity.
        const std::string level = f.value <= -140 ? std::string("\u2212\u221e") : formatC("%.0f", f.value);
        text = runStartPos < f.sample ? "signal fell away (" + level + " dBFS) \u2014 confirmed 3 s later"
                                      : "no signal from the start (" + level + " dBFS)";
        break;
    }
    case Fault::bits:
        text = "quantised to " + bitsText(f.value) + ", other channels " + bitsText(f.extra);
        break;
    case Fault::noise:
        text = formatC("signal to noise %.1f dB (limit %.0f dB)", f.value, limits.snrMin);
        break;
    case Fault::level:
        text = formatC("%+.2f dB against the reference of %.1f dBFS", f.value, f.extra);
        break;
    case Fault::routing:
        // The value is a channel index from 0, while the text counts from 1.
        text = "carries the tone of channel " + decimalPlusOne(saturateInt64(std::trunc(f.value)));
        break;
    case Fault::drift:
        text = formatC("%+.1f ppm against the generator (limit %.0f ppm)", f.value, limits.ppmMax);
        break;
    case Fault::dc:
        // For this kind extra holds the offset itself and value its level, the reverse of what the
        // order of the text suggests.
        text = formatC("DC offset %+.5f (%.1f dBFS)", f.extra, f.value);
        break;
    case Fault::latency:
        text = formatC("round trip moved %+.2f ms (%+.1f samples), now %.2f ms", f.extra / sr * 1000, f.extra,
                       f.value / sr * 1000);
        break;
    case Fault::polarity:
        text = "pulse arrives inverted";
        break;
    case Fault::gap:
    case Fault::overload:
    case Fault::format:
        // The analysis hands over none of these; they are written as they come.
        text = std::string(name(kind));
        break;
    }
    return text;
}

}  // namespace

std::int64_t Controller::stickyKey(std::int32_t kindRaw, std::int64_t channel) noexcept {
    // Kind 3 gives 3000 for the whole stream (channel -1) and 3005 for channel 4. Keys stay
    // distinct as long as channels lie between -1 and 998.
    return static_cast<std::int64_t>(kindRaw) * 1000 + channel + 1;
}

// Returns false when the log does not take the row. Marks and snapshots belong only to rows that
// exist, so callers go on to them only after true.
bool Controller::addRow(Fault kind, std::int64_t channel, std::int64_t sample, std::string text,
                        LogAddOptions options) {
    if (!log.add(kind, channel, sample, analysis->sr, date(sample), std::move(text), std::move(options)))
        return false;
    writeLast();
    return true;
}

void Controller::markRow(Fault kind, std::int64_t channel, std::int64_t sample) {
    const int raw = rawValue(kind);
    // The ring takes a 16-bit mask with one bit per kind, so a raw value outside 0 to 15 has no
    // bit to set.
    if (raw < 0 || raw > 15) return;
    const std::int64_t bucket = analysis->ring.bucket();
    // Position 10000 with buckets of 256 frames falls into index 39; a bucket size below 1 would
    // divide by zero, so the position is then used as it is.
    const std::int64_t index = bucket >= 1 ? sample / bucket : sample;
    const auto bit = static_cast<std::uint16_t>(1u << raw);
    if (channel >= 0) analysis->ring.mark(channel, index, bit);
    else analysis->ring.markAll(index, bit);
}

void Controller::requestSnapshot(std::int64_t channel, std::int64_t sample, double ms, Fault kind) {
    // Once the budget has reached 1000, rows are still written but get no snapshot.
    if (snapshotBudget >= 1000) return;
    // Takes the serial of the last row, so this must follow the addRow it belongs to with no other
    // row in between. A row for the whole stream shows channel 0.
    pendingSnapshots.push_back({log.lastSerial(), std::max<std::int64_t>(channel, 0), sample, ms, kind});
    ++snapshotBudget;
}

// Takes everything the analysis has queued and sends each finding one of three ways: to a held
// list for grouping, straight to the log, or through confirmation as a lasting fault. Flashes,
// surplus glitches and latency reports are collected on the way and dealt with after the loop,
// when the whole batch is known.
void Controller::drainFindings() {
    const std::vector<RawFinding> found = analysis->queue.drain();
    if (found.empty()) {
        // Held entries become due as the position advances, so they are looked at even when
        // nothing new has come in.
        flushHeld(false);
        flushDead(false);
        return;
    }
    const double sr = analysis->sr;
    const Quiet quiet{saturateInt64(std::trunc(sr / 100)), saturateInt64(std::trunc(sr / 10)),
                      saturateInt64(std::trunc(sr))};
    const Limits limits = analysis->requestedLimits();
    std::vector<RawFinding> more;
    std::vector<LatencyReport> latency;
    std::vector<Flash> flashes;

    for (const RawFinding& f : found) {
        const std::optional<Fault> known = faultFromRaw(f.kind);
        if (!known) continue;
        const Fault kind = *known;
        if (kind == Fault::dropout || kind == Fault::gap || kind == Fault::glitch || kind == Fault::clip) {
            flashes.push_back({f.channel, kind, true});
        } else if (kind == Fault::latency) {
            flashes.push_back({f.channel, kind, false});
        }

        // Routes to the held lists and the drop moments.
        if (kind == Fault::dead && f.extra == -2) {
            // A dead report with an extra of -2 writes no row; it only records when the channel
            // fell silent, ahead of any confirmation.
            if (f.channel < 0) continue;
            const auto it = dropMoments.find(f.channel);
            // Reports less than a second after the recorded moment belong to the same fall and can
            // only move it earlier; a later one starts afresh, and the old snapshot goes.
            if (it != dropMoments.end() && f.sample - it->second < saturateInt64(std::trunc(sr))) {
                it->second = std::min(it->second, f.sample);
            } else {
                dropMoments[f.channel] = f.sample;
                dropSnapshots.erase(f.channel);
            }
            continue;
        }
        if (kind == Fault::gap && f.channel >= 0) {
            // Forgets the recorded fall, so that a later dead row on this channel does not pick up
            // a snapshot of this gap.
            dropMoments.erase(f.channel);
            dropSnapshots.erase(f.channel);
            held.push_back({f, analysis->pos.load()});
            continue;
        }
        // Must come before the next test, which would otherwise hold these surplus counts as if
        // they were single glitches.
        if (kind == Fault::glitch && f.how == rawValue(GlitchHow::more)) {
            more.push_back(f);
            continue;
        }
        if (kind == Fault::glitch && f.extra >= 0 && f.channel >= 0) {
            held.push_back({f, analysis->pos.load()});
            continue;
        }
        if (kind == Fault::dropout && f.extra > 0) {
            heldDrops.push_back(f);
            continue;
        }

        // A row of its own, or a lasting fault. The text is made only for a
        // report that can become a row.
        std::int64_t q = 0;
        // The other kinds keep a quiet time of 0.
        if (kind == Fault::dropout) q = quiet.q100;
        else if (kind == Fault::glitch) q = quiet.q10;
        else if (kind == Fault::clip) q = quiet.q1;
        const auto textOf = [&] { return rowText(kind, f, sr, limits, runStartPos); };

        if (!qv::sticky(kind)) {
            if (!addRow(kind, f.channel, f.sample, textOf(), {.value = f.value, .quiet = q})) continue;
            markRow(kind, f.channel, f.sample);
            if (kind == Fault::dropout || kind == Fault::gap || kind == Fault::glitch || kind == Fault::clip)
                requestSnapshot(f.channel, f.sample, f.value, kind);
            continue;
        }

        // From here on only lasting kinds are left. They need `confirmations` reports before a row
        // is written, and one row then stands for the fault until expireSticky ends it.
        const std::int64_t k = stickyKey(f.kind, f.channel);
        const std::int64_t pos = analysis->pos.load();
        if (const auto it = sticky.find(k); it != sticky.end()) {
            StickyFault& s = it->second;
            // A latency fault compares the new change with the one stored: beyond the tolerance it
            // is a further move and is reported again. Otherwise only `last` is renewed, which
            // keeps expireSticky from ending the fault.
            if (kind == Fault::latency && std::fabs(f.extra - s.value) > analysis->latencyTolerance) {
                s = {kind, f.channel, f.sample, pos, f.extra};
                latency.push_back({f.channel, f.sample, f.value, f.extra, textOf()});
            } else {
                s.last = pos;
            }
            continue;
        }
        // A missing key starts at 0, so the first report counts as 1. The count is per kind and
        // channel, and expireSticky discards it if confirmation takes too long.
        if (++candidates[k] < confirmations) continue;
        candidates.erase(k);
        decay.erase(k);
        sticky[k] = {kind, f.channel, f.sample, pos, f.extra};
        if (kind == Fault::latency) {
            latency.push_back({f.channel, f.sample, f.value, f.extra, textOf()});
        } else if (kind == Fault::dead) {
            // Not written yet: flushDead may join it with other channels that fell at the same
            // time.
            heldDead.push_back({f, textOf(), pos});
        } else if (addRow(kind, f.channel, f.sample, textOf(), {.value = f.value})) {
            markRow(kind, f.channel, f.sample);
        }
    }

    flash(meters, deltaMeters, flashes);

    // Surplus glitches: counted per position, one channel or the stream.
    if (!more.empty()) {
        struct Group {
            std::int64_t n = 0;
            double top = 0;
            std::int64_t channel = 0;
        };
        std::unordered_map<std::int64_t, Group> groups;
        for (const RawFinding& m : more) {
            // Reports at one position are taken as one event seen on several channels, so the
            // largest value counts, not the sum: 3 and 5 on two channels add 5 for the stream.
            Group& g = groups[m.sample];
            if (g.n == 0 || m.value > g.top) g.top = m.value;
            if (g.n == 0) g.channel = m.channel;
            ++g.n;
        }
        for (const auto& [sample, g] : groups) {
            const std::int64_t n = saturateInt64(std::trunc(g.top));
            if (g.n == 1) log.countOnly(Fault::glitch, n, g.channel, false);
            else log.countOnly(Fault::glitch, n, -1, true);
        }
    }
    flushLatency(latency);
    flushHeld(false);
    flushDead(false);
}

// Empties all held lists without waiting. Frames lost since the last look are entered first, so
// that closeBehind ends an episode with the full loss in it.
void Controller::flushAllHeld() {
    const std::int64_t lost = pipe.lostFrames();
    if (lost > reportedLost) {
        // An episode opens with the loss total from before this growth, which must therefore be
        // read before reportedLost is raised.
        if (!behindSince) behindSince = BehindEpisode{nowPos(), reportedLost, std::chrono::system_clock::now()};
        reportedLost = lost;
        behindGrew = std::chrono::system_clock::now();
    }
    closeBehind(true);
    flushDrops(true);
    flushHeld(true);
    flushDead(true);
}

}  // namespace qv
