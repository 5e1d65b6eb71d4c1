/*
 * Stores findings as rows in a deque and keeps counters beside them. A new row passes the quiet
 * window check, takes the next serial, is counted and appended; then the oldest rows beyond the
 * limit go and onChange is called. Trimming doesn't lower the counters, so totals can exceed the
 * rows held. Snapshots and their wide overviews arrive later by serial, and the binary search for
 * them relies on rows being appended in serial order.
 */
#include "findings/log.h"

#include <algorithm>
#include <cstdint>

namespace qv {

namespace {

// kind × 1000 + (channel + 1) + side × 100, wrapping instead of overflowing
// for channels and sides far outside their use.
std::int64_t quietKey(Fault kind, std::int64_t channel, std::int64_t side) noexcept {
    // Kind 2, channel 3, side 1 gives 2000 + 4 + 100 = 2104. Channel -1 wraps to 0 after the + 1,
    // so it adds nothing.
    const std::uint64_t k = static_cast<std::uint64_t>(rawValue(kind)) * 1000u +
                            (static_cast<std::uint64_t>(channel) + 1u) + static_cast<std::uint64_t>(side) * 100u;
    return static_cast<std::int64_t>(k);
}

// Counters stop at the top instead of overflowing.
void bump(std::int64_t& counter, std::int64_t n) noexcept {
    if (__builtin_add_overflow(counter, n, &counter)) counter = INT64_MAX;
}

} // namespace

void Log::changed() const {
    if (onChange) onChange();
}

void Log::countRow(Fault kind, std::int64_t channel, const std::vector<std::int64_t>* members) {
    const auto k = static_cast<std::size_t>(rawValue(kind));
    counts_[k] += 1;
    if (channel >= 0 && channel < MAXCH) perChannel_[static_cast<std::size_t>(channel)] += 1;
    // A row for channel -1 with members 0, 1 and 6 adds one to its kind, one to the stream count
    // and one to each of the three channels.
    if (members && members->size() >= 2) {
        streamCounts_[k] += 1;
        for (const std::int64_t m : *members)
            if (m >= 0 && m < MAXCH) perChannel_[static_cast<std::size_t>(m)] += 1;
    }
}

void Log::trim() {
    const auto limit = static_cast<std::size_t>(std::max<std::int64_t>(0, maxRows_));
    // With a limit of 3 and 5 rows, the first 2 go. A zero or negative limit empties the log.
    if (entries_.size() > limit) entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(entries_.size() - limit));
}

bool Log::add(Fault kind, std::int64_t channel, std::int64_t sample, double, Date at, std::string text,
              LogAddOptions o) {
    const std::int64_t key = quietKey(kind, channel, o.side);
    // A call without a quiet window neither checks nor moves the mark in lastAt_.
    if (o.quiet > 0) {
        if (const auto it = lastAt_.find(key); it != lastAt_.end()) {
            std::int64_t d;
            // With quiet 48000 and the last row at 100000, sample 147999 is folded and 148000 gets
            // a row. An earlier sample, as after a restarted position, also gets one.
            if (!__builtin_sub_overflow(sample, it->second, &d) && d >= 0 && d < o.quiet) {
                // The mark stays where it is on a repeat, so the window runs from the last row and
                // a lasting fault still gets a new row once per window.
                if (countEach(kind) && o.counted) counts_[static_cast<std::size_t>(rawValue(kind))] += 1;
                changed();
                return false;
            }
        }
        lastAt_[key] = sample;
    }
    serial_ += 1;
    const bool many = o.members && o.members->size() >= 2;
    if (o.counted && !o.cleared) countRow(kind, channel, o.members ? &*o.members : nullptr);
    Entry e{serial_, kind, channel, sample, at, o.value, std::move(text), o.cleared, std::move(o.snapshot),
            std::nullopt, o.counted};
    if (many) e.members = o.allMembers ? std::string("all") : channelRanges(*o.members);
    const bool hasSnapshot = e.snapshot != nullptr;
    entries_.push_back(std::move(e));
    // The row may be trimmed before its overview is ready; setWide() then finds no serial and does
    // nothing.
    if (hasSnapshot) wideWanted.push_back(serial_);
    trim();
    changed();
    return true;
}

void Log::clear(bool keepSerial) {
    entries_.clear();
    counts_.fill(0);
    streamCounts_.fill(0);
    perChannel_.fill(0);
    if (!keepSerial) serial_ = 0;
    // Old marks would fold the next finding into a row that is gone.
    lastAt_.clear();
    wideWanted.clear();
    changed();
}

void Log::countOnly(Fault kind, std::int64_t n, std::int64_t channel, bool stream) {
    if (n <= 0) return;
    const auto k = static_cast<std::size_t>(rawValue(kind));
    bump(counts_[k], n);
    if (stream) bump(streamCounts_[k], n);
    if (channel >= 0 && channel < MAXCH) bump(perChannel_[static_cast<std::size_t>(channel)], n);
    changed();
}

const Entry* Log::find(std::int64_t serial) const {
    // Serials rise from front to back (a clear that keeps the counter keeps them rising).
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), serial,
                                     [](const Entry& e, std::int64_t s) { return e.serial < s; });
    return (it != entries_.end() && it->serial == serial) ? &*it : nullptr;
}

Entry* Log::find(std::int64_t serial) {
    // The cast is sound because this overload runs only on a non-const log, whose rows are not
    // const.
    return const_cast<Entry*>(static_cast<const Log*>(this)->find(serial));
}

void Log::setSnapshot(std::int64_t serial, Snapshot snapshot) {
    Entry* e = find(serial);
    if (!e) return;
    e->snapshot = std::make_shared<const Snapshot>(std::move(snapshot));
    wideWanted.push_back(serial);
}

const Entry* Log::entry(std::int64_t serial) const { return find(serial); }

void Log::setWide(std::int64_t serial, std::vector<float> lo, std::vector<float> hi, std::int64_t start,
                  std::int64_t bucket) {
    Entry* e = find(serial);
    if (!e || !e->snapshot) return;
    // Stored snapshots are const and shared, so the change is made in a copy that then replaces
    // the row's pointer.
    auto wide = std::make_shared<Snapshot>(*e->snapshot);
    wide->wideLo = std::move(lo);
    wide->wideHi = std::move(hi);
    wide->wideStart = start;
    wide->wideBucket = bucket;
    e->snapshot = std::move(wide);
}

std::int64_t Log::lastSerial() const noexcept { return entries_.empty() ? 0 : entries_.back().serial; }

std::int64_t Log::total() const noexcept {
    std::int64_t sum = 0;
    for (const std::int64_t c : counts_) bump(sum, c);
    return sum;
}

std::int64_t Log::seriousTotal() const noexcept {
    std::int64_t sum = 0;
    for (const Fault f : allFaults)
        if (serious(f)) bump(sum, counts_[static_cast<std::size_t>(rawValue(f))]);
    return sum;
}

void Log::setMaxRows(std::int64_t rows) {
    maxRows_ = rows;
    trim();
}

} // namespace qv
