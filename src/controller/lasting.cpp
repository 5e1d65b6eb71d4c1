// Lasting faults back to normal, dead channels ending together, and the
// latency reports of one drain as rows.
#include "controller/controller.h"

#include <algorithm>
#include <cmath>

#include "findings/c_format.h"
#include "saturate.h"

namespace qv {

namespace {

std::string lastedText(std::int64_t n, double sr) {
    // A negative length counts as 0, and a sample rate below 1 is not divided by; n then stands
    // for seconds as it is.
    const double seconds = n < 0 ? 0.0 : (sr >= 1 ? static_cast<double>(n) / sr : static_cast<double>(n));
    return seconds < 10 ? formatC("%.1f s", seconds) : shortDuration(seconds);
}

std::string spacedRanges(const std::vector<std::int64_t>& channels) {
    std::string r = channelRanges(channels), out;
    for (char c : r) {
        out += c;
        if (c == ',') out += ' ';
    }
    return out;
}

}  // namespace

// Ends lasting faults that have not been reported for two seconds and writes their rows, with dead
// channels that end in the same pass sharing one. It also ages the candidates that drainFindings
// is still counting.
void Controller::expireSticky() {
    const std::int64_t pos = analysis->pos.load();
    // While stopped or within the grace period a lack of reports proves nothing, so no fault ends
    // and no candidate ages.
    if (!running || stickyGraceUntil >= pos) return;
    const double sr = analysis->sr;
    const std::int64_t limit = saturateInt64(std::trunc(2 * sr));
    struct Ended {
        std::int64_t channel, lasted;
    };
    std::vector<Ended> dead;
    for (auto it = sticky.begin(); it != sticky.end();) {
        // A copy, because the entry is erased before its figures are used.
        const StickyFault s = it->second;
        if (pos - s.last <= limit) {
            ++it;
            continue;
        }
        it = sticky.erase(it);
        if (s.kind != Fault::dead) {
            // The duration ends at the last report, not at the present position, so the two
            // seconds of waiting are not counted as part of the fault.
            addRow(s.kind, s.channel, pos, "back to normal, lasted " + lastedText(s.last - s.since, sr),
                   {.cleared = true});
            continue;
        }
        // The next fall of this channel must start with a moment and a snapshot of its own.
        dropSnapshots.erase(s.channel);
        dropMoments.erase(s.channel);
        dead.push_back({s.channel, s.last - s.since});
    }
    if (dead.size() == 1) {
        addRow(Fault::dead, dead[0].channel, pos, "back to normal, lasted " + lastedText(dead[0].lasted, sr),
               {.cleared = true});
    } else if (dead.size() > 1) {
        std::sort(dead.begin(), dead.end(), [](const Ended& a, const Ended& b) { return a.channel < b.channel; });
        std::vector<std::int64_t> channels;
        // Channels that end together may have begun apart, so the shared row gives the longest
        // time and says "up to".
        std::int64_t longest = dead[0].lasted;
        for (const Ended& d : dead) {
            channels.push_back(d.channel);
            longest = std::max(longest, d.lasted);
        }
        const std::int64_t nch = analysis->nch;
        const std::int64_t reference = analysis->loopback ? std::min(nch, analysis->fedChannels) : nch;
        const auto n = static_cast<std::int64_t>(channels.size());
        const std::string who = n < reference ? decimal(n) + " channels (" + spacedRanges(channels) + ")"
                                              : "all " + decimal(n) + " channels";
        addRow(Fault::dead, -1, pos, who + " back to normal, lasted up to " + lastedText(longest, sr),
               {.cleared = true, .members = channels, .allMembers = n >= reference});
    }
    // Candidates have 21 passes from their first report to be confirmed.
    for (auto it = candidates.begin(); it != candidates.end();) {
        // Confirmed faults are ended by the loop above; only unconfirmed counts age here.
        if (sticky.count(it->first)) {
            ++it;
            continue;
        }
        if (++decay[it->first] >= 21) {
            decay.erase(it->first);
            it = candidates.erase(it);
        } else {
            ++it;
        }
    }
}

// Writes one row for the stream when nearly all measured channels moved by the same amount, and
// otherwise one row per report.
void Controller::flushLatency(const std::vector<LatencyReport>& batch) {
    if (batch.empty()) return;
    const double sr = analysis->sr;
    std::int64_t measured = 0;
    // A negative latency means the channel has no measurement, so it does not count towards the
    // share.
    for (std::int64_t c = 0; c < analysis->nch; ++c)
        if (analysis->reading(c).latency >= 0) ++measured;
    const auto n = static_cast<std::int64_t>(batch.size());
    const auto mid = static_cast<std::size_t>(n / 2);
    // With 10 measured channels at least 9 must report. A single report is left to the loop at the
    // end, which names its channel.
    if (n != 1 && static_cast<double>(n) >= 0.9 * static_cast<double>(measured)) {
        std::vector<double> changes, trips;
        std::int64_t first = batch[0].sample;
        std::vector<std::int64_t> members;
        for (const LatencyReport& r : batch) {
            changes.push_back(r.extra);
            trips.push_back(r.value);
            first = std::min(first, r.sample);
            members.push_back(r.ch);
        }
        std::sort(changes.begin(), changes.end());
        std::sort(trips.begin(), trips.end());
        // The median, so one stray channel does not shift the reference; for an even count it is
        // the upper of the middle two, such as index 2 of 4.
        const double d = changes[mid];
        const bool agree = std::all_of(batch.begin(), batch.end(), [&](const LatencyReport& r) {
            return std::fabs(r.extra - d) <= analysis->latencyTolerance;
        });
        // A single change outside the tolerance rules out the shared row, and every report is then
        // written separately.
        if (agree) {
            const double v = trips[mid];
            const std::string who = n < measured ? decimal(n) + " of " + decimal(measured) + " channels"
                                                 : "all " + decimal(n) + " channels";
            if (addRow(Fault::latency, -1, first,
                       who + formatC(": round trip moved %+.2f ms (%+.1f samples), now %.2f ms", d / sr * 1000, d,
                                     v / sr * 1000),
                       {.value = v, .members = members, .allMembers = n >= measured})) {
                // Marked at the earliest position of the batch, where the shared row stands,
                // rather than at each report's own.
                for (const LatencyReport& r : batch) markRow(Fault::latency, r.ch, first);
            }
            return;
        }
    }
    for (const LatencyReport& r : batch)
        if (addRow(Fault::latency, r.ch, r.sample, r.text, {.value = r.value}))
            markRow(Fault::latency, r.ch, r.sample);
}

}  // namespace qv
