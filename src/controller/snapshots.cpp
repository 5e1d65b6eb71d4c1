// Waveform snapshots of findings and of stretches picked by hand.
#include <QString>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

#include "controller/controller.h"
#include "findings/text.h"
#include "interface/log_list.h"
#include "interface/snapshot_view.h"
#include "interface/timeline_view.h"
#include "saturate.h"

namespace qv {

namespace {

// Int(x × sr), truncated toward zero.
std::int64_t samplesOf(double seconds, double sr) { return saturateInt64(std::trunc(seconds * sr)); }

// Changes ASCII a to z only, whatever the locale, and leaves the bytes of multi-byte UTF-8
// characters as they are.
std::string upper(std::string_view s) {
    std::string out(s);
    for (char& ch : out)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    return out;
}

// Channels are stored from 0 and shown from 1. A finding on channel 2 reads "CH 3"; one whose
// members are "all" and whose snapshot came from channel 4 reads "CH 5 OF ALL", or "ALL CHANNELS"
// while it has no snapshot.
std::string titleOf(const Entry& e) {
    std::string who;
    if (e.channel >= 0) {
        who = "CH " + decimalPlusOne(e.channel);
    } else if (!e.members) {
        who = "DEVICE";
    } else {
        const bool all = *e.members == "all";
        if (e.snapshot)
            who = "CH " + decimalPlusOne(e.snapshot->channel) + " OF " + (all ? std::string("ALL") : *e.members);
        else
            who = all ? std::string("ALL CHANNELS") : "CH " + *e.members;
    }
    return who + " \u00b7 " + upper(name(e.kind)) + (e.cleared ? " CLEARED" : "");
}

const QString olderText = QStringLiteral("that moment is older than the one second of raw audio kept");
const QString tooNewText = QStringLiteral("that moment is not yet held \u2014 click again in a moment");

}  // namespace

// Copies a stretch of raw audio with leadFraction of it before the event: at 48000 Hz, a length of
// 19200 with a lead of 0.4 starts 7680 samples ahead of it. A length of zero or less means 30 ms.
// Gives nothing when the start overflows or the ring no longer holds the stretch.
std::optional<Snapshot> Controller::makeSnapshot(std::int64_t channel, std::int64_t sample, std::int64_t length,
                                                 double leadFraction) const {
    const double sr = analysis->sr;
    if (length <= 0) length = samplesOf(0.03, sr);
    const Ring& ring = analysis->ring;
    const std::int64_t lead = saturateInt64(std::trunc(leadFraction * static_cast<double>(length)));
    std::int64_t start = 0;
    if (__builtin_sub_overflow(sample, lead, &start)) return std::nullopt;
    std::vector<float> data = ring.slice(channel, start, length);
    if (data.empty()) return std::nullopt;
    // The writer may have lapped the start of the stretch while it was
    // copied: zeros there would pass for silence, so it is not held.
    if (start < ring.rawPos() - ring.rawCap()) return std::nullopt;
    return Snapshot{.channel = channel, .sr = sr, .start = start, .eventAt = sample, .data = std::move(data)};
}

// Three times the finding's duration, held between 10 and 450 ms: 20 ms gives 60 ms, or 2880
// samples at 48000 Hz. NaN is caught first because std::clamp would let it through; it gets the
// longest stretch.
std::int64_t Controller::snapshotLength(double ms, Fault kind) const {
    const double sr = analysis->sr;
    if (kind == Fault::glitch) return samplesOf(0.006, sr);
    const double c = std::isnan(ms) ? 0.45 : std::clamp(3 * ms / 1000, 0.01, 0.45);
    return samplesOf(c, sr);
}

void Controller::processPendingSnapshots() {
    const double sr = analysis->sr;
    const Ring& ring = analysis->ring;

    // 1: drop moments, from 0.16 s before to 0.24 s after the fall.
    const std::int64_t after = samplesOf(0.24, sr);
    for (auto it = dropMoments.begin(); it != dropMoments.end();) {
        const auto [channel, position] = *it;
        const std::int64_t rp = ring.rawPos();
        // Waits until the whole tail after the fall has been written, so the slice does not reach
        // past the newest sample.
        if (position + after < rp) {
            if (auto s = makeSnapshot(channel, position, samplesOf(0.4, sr), 0.4))
                dropSnapshots[channel] = std::make_shared<const Snapshot>(std::move(*s));
            // Erased even when the copy failed, so a moment is tried once.
            it = dropMoments.erase(it);
        } else if (position + ring.rawCap() < rp) {
            it = dropMoments.erase(it);
        } else {
            ++it;
        }
    }

    // 2: overviews that are due.
    fillWide(false);

    // 3: requests, in the order they were made.
    std::vector<SnapshotRequest> waiting;
    for (const SnapshotRequest& r : pendingSnapshots) {
        const std::int64_t length = snapshotLength(r.ms, r.kind);
        const std::int64_t rp = ring.rawPos();
        // Here samplesOf takes a fraction of a sample count, not of a rate: for a length of 1000
        // the request waits until more than 700 samples after the event are written.
        if (r.sample + samplesOf(0.7, static_cast<double>(length)) < rp) {
            if (auto s = makeSnapshot(r.channel, r.sample, length)) log.setSnapshot(r.serial, std::move(*s));
        } else if (rp < r.sample + ring.rawCap()) {
            // Still too early, and the event sample is still in the ring. A request that fails
            // this test is dropped without a snapshot.
            waiting.push_back(r);
        }
    }
    pendingSnapshots = std::move(waiting);

    // 4
    followLatestIfWanted();
}

// Adds the wide envelope to log entries that asked for one. Without force an entry waits until the
// envelope covers the half window after its event; with force, as at the end of a run, it takes
// what there is and the rest stays NaN.
void Controller::fillWide(bool force) {
    const Ring& ring = analysis->ring;
    if (log.wideWanted.empty() || ring.envCap() <= 0) return;
    const std::int64_t half = samplesOf(Snapshot::wideSeconds * 0.5, analysis->sr);
    const std::int64_t envEnd = ring.envPos() * ring.bucket();
    std::vector<std::int64_t> still;
    for (const std::int64_t serial : log.wideWanted) {
        const Entry* e = log.entry(serial);
        // An entry that has left the log or has no snapshot is not carried over, so it leaves the
        // waiting list.
        if (!e || !e->snapshot) continue;
        if (!force && e->snapshot->eventAt + half > envEnd) {
            still.push_back(serial);
            continue;
        }
        std::optional<Snapshot> w = withWide(*e->snapshot);
        if (!w) continue;
        log.setWide(serial, w->wideLo, w->wideHi, w->wideStart, w->wideBucket);
        // The view holds its own copy of the snapshot, so changing the log entry alone would not
        // show there. The move comes last because setWide reads the same vectors.
        if (serial == shownSerial) {
            snapshotView->setSnapshot(std::move(w));
            snapshotView->update();
        }
    }
    log.wideWanted = std::move(still);
}

std::optional<Snapshot> Controller::withWide(const Snapshot& snapshot) const {
    const Ring& ring = analysis->ring;
    if (ring.envCap() <= 0) return std::nullopt;
    const std::int64_t half = samplesOf(Snapshot::wideSeconds * 0.5, analysis->sr);
    const std::int64_t b = ring.bucket();
    const std::int64_t end = ring.envPos();
    // Also nothing below where the store was last set up.
    const std::int64_t oldest = ring.oldestHeld();
    // Window in bucket indices. With half = 1000, b = 100 and an event at 5050, first is 40 and
    // count is 20: buckets 40 to 59, samples 4000 to 5999.
    const std::int64_t first = (snapshot.eventAt - half) / b;
    const std::int64_t count = (2 * half) / b;
    if (first + count <= oldest) return std::nullopt;

    // NaN marks a bucket that is not held, so a gap cannot be taken for silence.
    constexpr float none = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> lo(static_cast<std::size_t>(count), none);
    std::vector<float> hi(static_cast<std::size_t>(count), none);
    // Near the start of the stream first can be negative, hence the 0. The outer limit keeps every
    // index into lo and hi within count.
    const std::int64_t from = std::min(std::max<std::int64_t>({first, oldest, 0}), first + count);
    const std::int64_t to = std::min(first + count, end);
    for (std::int64_t t = from; t < to; ++t) {
        const Ring::Entry v = ring.env(snapshot.channel, t);
        lo[static_cast<std::size_t>(t - first)] = v.lo;
        hi[static_cast<std::size_t>(t - first)] = v.hi;
    }
    // Buckets the writer reused while they were copied are not held.
    std::atomic_thread_fence(std::memory_order_acquire);
    // Reads the oldest held bucket again after the copy. If 40 to 59 were copied and the oldest is
    // now 43, then 40 to 42 go back to NaN. The upper bound uses max because to can lie below
    // from, and std::clamp needs ordered bounds.
    const std::int64_t lapped = std::clamp(ring.oldestHeld(), from, std::max(from, to));
    std::fill(lo.begin() + (from - first), lo.begin() + (lapped - first), none);
    std::fill(hi.begin() + (from - first), hi.begin() + (lapped - first), none);

    Snapshot w = snapshot;
    w.wideLo = std::move(lo);
    w.wideHi = std::move(hi);
    w.wideStart = first * b;
    w.wideBucket = b;
    return w;
}

// Searches from the back for the newest entry with a snapshot, passing over later ones without.
// Stops if that one is already shown, so the view is not reset on each pass.
void Controller::followLatestIfWanted() {
    if (!followLatest || log.entries().empty()) return;
    const auto& rows = log.entries();
    const auto newest = std::find_if(rows.rbegin(), rows.rend(), [](const Entry& e) { return e.snapshot != nullptr; });
    if (newest == rows.rend() || newest->serial == shownSerial) return;
    showSnapshot(*newest);
}

// Whether a snapshot was there is read before the view is changed, since the layout is redone only
// when one appears or disappears. shownSerial lets fillWide refresh this view later.
void Controller::showSnapshot(const Entry& entry) {
    const bool had = snapshotView->snapshot().has_value();
    snapshotView->setSnapshot(entry.snapshot ? std::optional<Snapshot>(*entry.snapshot) : std::nullopt);
    snapshotView->title = QString::fromStdString(titleOf(entry));
    snapshotView->subtitle = QString::fromStdString(timecodeDate(entry.wallClock, fps()) + "   " + entry.text);
    snapshotView->update();
    shownSerial = entry.serial;
    if (had != (entry.snapshot != nullptr)) layoutAll();
}

void Controller::showRaw(std::int64_t sample, std::int64_t channel) {
    const Ring& ring = analysis->ring;
    const std::int64_t length = samplesOf(0.03, analysis->sr);
    std::int64_t start = 0;
    // An underflowing start becomes the lowest value, so the next test reports it as too old.
    if (__builtin_sub_overflow(sample, length / 3, &start)) start = std::numeric_limits<std::int64_t>::min();
    const std::int64_t rp = ring.rawPos();
    if (start < rp - ring.rawCap()) {
        setStatus(olderText, &Palette::dim);
        return;
    }
    // The stretch would end beyond the last sample written.
    if (start > rp - length) {
        setStatus(tooNewText, &Palette::dim);
        return;
    }
    std::optional<Snapshot> s = makeSnapshot(channel, sample, length);
    // The ring may have moved on since the test above, so the copy can still fail.
    if (!s) {
        setStatus(olderText, &Palette::dim);
        return;
    }

    const bool had = snapshotView->snapshot().has_value();
    std::optional<Snapshot> w = withWide(*s);
    // Falls back to the plain stretch when no envelope is held for that time.
    snapshotView->setSnapshot(w ? std::move(w) : std::move(s));
    snapshotView->title = QStringLiteral("CHANNEL ") + QString::fromStdString(decimalPlusOne(channel)) +
                          QStringLiteral(" \u2014 picked by hand");
    snapshotView->subtitle = QString::fromStdString(timecodeDate(date(sample), fps()));
    snapshotView->update();

    // With following left on, the next processPendingSnapshots could replace the picked stretch
    // with the newest finding. The row selections are cleared because this stretch belongs to no
    // log entry.
    followLatest = false;
    shownSerial = -1;
    selectedEntry = -1;
    selectedSerial = -1;
    logList->selected = -1;
    logList->update();
    timeline->selected = -1;
    timeline->update();
    if (!had) layoutAll();
}

}  // namespace qv
