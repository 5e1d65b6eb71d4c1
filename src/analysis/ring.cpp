/*
 * Keeps each channel's recent past in circular planes: raw samples, an envelope entry per bucket
 * and a coarse entry per 16 buckets. The writer puts a bucket's values for each channel with
 * putEnv() and then moves on with stepEnv(), which also closes coarse entries. Raw samples are
 * claimed before they are stored, so slice() can tell afterwards which of its samples may have
 * been overwritten. Positions count up without wrapping; a slot is the position modulo the
 * capacity. setUp() must come first, and after release() the accessors find no planes and return
 * early.
 */
#include "analysis/ring.h"

#include <algorithm>
#include <cmath>

#include "quorvadel.h"
#include "saturate.h"
#include "whole_numbers.h"

namespace qv {

namespace {

// Single values need no order among themselves; the fences in claimRaw() and slice() and the
// release of rawPos_ supply it.
constexpr std::memory_order rlx = std::memory_order_relaxed;

template <class T>
std::unique_ptr<std::atomic<T>[]> makePlane(std::int64_t n) {
    // Value-initialised atomics start at zero.
    return std::unique_ptr<std::atomic<T>[]>(new std::atomic<T>[static_cast<std::size_t>(n)]());
}

} // namespace

static_assert(MAXCH == 64, "the ring's accumulators are sized for 64 channels");

Ring::Ring() = default;

// Low and high start at 0, not at the first value, so a coarse entry's range always includes zero.
void Ring::resetAccumulators() noexcept {
    std::fill(std::begin(aLo_), std::end(aLo_), 0.0f);
    std::fill(std::begin(aHi_), std::end(aHi_), 0.0f);
    std::fill(std::begin(aSum_), std::end(aSum_), 0.0);
    std::fill(std::begin(aFlags_), std::end(aFlags_), std::uint16_t{0});
}

void Ring::setUp(std::int64_t nch, double sr, double seconds, std::int64_t startPos) {
    release();
    nch_ = std::clamp<std::int64_t>(nch, 1, MAXCH);
    sr_ = sr > 0 ? sr : 48000;
    // 48000 Hz gives buckets of 32 samples; 8000 Hz would give 5 and is raised to 8.
    bucket_ = std::max<std::int64_t>(8, saturateInt64(std::round(sr_ / 1500.0)));
    std::int64_t cap = std::max<std::int64_t>(2048, saturateInt64(seconds * sr_ / static_cast<double>(bucket_)));
    // Rounded up to whole coarse entries, so both rings wrap together and a coarse slot always
    // covers the same 16 fine slots. For 10 s at 48000 Hz, 15000 buckets become 15008, with 938
    // coarse entries.
    envCap_ = (cap + COARSE - 1) / COARSE * COARSE;
    coarseCap_ = envCap_ / COARSE;
    rawCap_ = saturateInt64(sr_);
    lo_ = makePlane<float>(nch_ * envCap_);
    hi_ = makePlane<float>(nch_ * envCap_);
    rms_ = makePlane<float>(nch_ * envCap_);
    flags_ = makePlane<std::uint16_t>(nch_ * envCap_);
    cLo_ = makePlane<float>(nch_ * coarseCap_);
    cHi_ = makePlane<float>(nch_ * coarseCap_);
    cRms_ = makePlane<float>(nch_ * coarseCap_);
    cFlags_ = makePlane<std::uint16_t>(nch_ * coarseCap_);
    raw_ = makePlane<float>(nch_ * rawCap_);
    const std::int64_t ep = startPos / bucket_;
    // The start bounds oldestHeld() and holds(), so slots not yet filled don't pass for history.
    envStart_ = ep;
    rawStart_ = std::max<std::int64_t>(0, startPos);
    envPos_.store(ep);
    rawFront_.store(startPos);
    // The release comes last: a reader that acquires this position also sees the stores above.
    rawPos_.store(startPos, std::memory_order_release);
    // The coarse entry being built starts part-filled when the start bucket
    // is not on a 16-bucket boundary; counting from there keeps it aligned.
    aN_ = floorMod(ep, COARSE);
    resetAccumulators();
}

void Ring::release() noexcept {
    lo_.reset();
    hi_.reset();
    rms_.reset();
    flags_.reset();
    cLo_.reset();
    cHi_.reset();
    cRms_.reset();
    cFlags_.reset();
    raw_.reset();
    nch_ = 0;
    envCap_ = 0;
    coarseCap_ = 0;
    rawCap_ = 0;
}

// The claim only moves forward. Once end is claimed, any position below end - rawCap_ may already
// be overwritten.
void Ring::claimRaw(std::int64_t end) noexcept {
    if (end > rawFront_.load()) rawFront_.store(end);
    // A reader that sees a sample stored after this fence also sees the claim.
    std::atomic_thread_fence(std::memory_order_release);
}

void Ring::putRaw(std::int64_t ch, std::int64_t pos, float x) noexcept {
    if (!raw_ || rawCap_ <= 0 || ch < 0 || ch >= nch_ || pos < 0) return;
    if (pos >= rawFront_.load()) claimRaw(pos + 1);
    raw_[ch * rawCap_ + pos % rawCap_].store(x, rlx);
}

void Ring::fillRawZero(std::int64_t ch, std::int64_t from, std::int64_t count) noexcept {
    if (!raw_ || rawCap_ <= 0 || count <= 0 || from < 0 || ch < 0 || ch >= nch_) return;
    claimRaw(from + count);
    // Only the last ring length is written, since earlier zeros would be overwritten anyway. With
    // 100000 zeros from position 0 and a ring of 48000, writing starts at position 52000, slot
    // 4000.
    const std::int64_t k = std::min(count, rawCap_);
    const std::int64_t first = from + count - k;
    std::int64_t idx = first % rawCap_;
    std::atomic<float>* plane = raw_.get() + ch * rawCap_;
    for (std::int64_t i = 0; i < k; ++i) {
        plane[idx].store(0.0f, rlx);
        if (++idx == rawCap_) idx = 0;
    }
}

void Ring::putEnv(std::int64_t ch, std::int64_t index, float lo, float hi, float rms) noexcept {
    if (!lo_ || !hi_ || !rms_ || envCap_ <= 0 || ch < 0 || ch >= nch_ || index < 0) return;
    const std::int64_t i = ch * envCap_ + index % envCap_;
    lo_[i].store(lo, rlx);
    hi_[i].store(hi, rlx);
    rms_[i].store(rms, rlx);
    aLo_[ch] = std::min(aLo_[ch], lo);
    aHi_[ch] = std::max(aHi_[ch], hi);
    // Squares are summed because the RMS of a coarse entry is the root of the mean square, not the
    // mean of the RMS values.
    aSum_[ch] += static_cast<double>(rms) * static_cast<double>(rms);
}

// Call once per bucket, after putEnv() for all channels: it closes bucket `old` for every channel
// at once.
void Ring::stepEnv() noexcept {
    const std::int64_t old = envPos_.load();
    const std::int64_t now = old + 1;
    envPos_.store(now);
    aN_ += 1;
    // The coarse entry closes with its 16th bucket, wherever the count began.
    if (floorMod(old + 1, COARSE) != 0) return;
    const bool coarse = cLo_ && cHi_ && cRms_ && cFlags_ && coarseCap_ > 0;
    // At least 1, so the modulo is defined without coarse planes; the accumulators are reset in
    // that case too.
    const std::int64_t cap = std::max<std::int64_t>(1, coarseCap_);
    const std::int64_t at = floorMod(floorDiv(old, COARSE), cap);
    const double div = static_cast<double>(std::max<std::int64_t>(1, aN_));
    for (std::int64_t c = 0; c < nch_; ++c) {
        if (coarse) {
            const std::int64_t i = c * coarseCap_ + at;
            cLo_[i].store(aLo_[c], rlx);
            cHi_[i].store(aHi_[c], rlx);
            cRms_[i].store(static_cast<float>(std::sqrt(aSum_[c] / div)), rlx);
            // Or-ed in, because mark() and flagAll() may already have flagged this entry while it
            // was open.
            cFlags_[i].fetch_or(aFlags_[c], rlx);
        }
        aLo_[c] = 0;
        aHi_[c] = 0;
        aSum_[c] = 0;
        aFlags_[c] = 0;
    }
    aN_ = 0;
    if (!coarse) return;
    // The entry that opens now still holds values from one lap ago. Closing bucket 47 writes entry
    // 2 and clears entry 3.
    const std::int64_t next = floorMod(floorDiv(now, COARSE), cap);
    for (std::int64_t c = 0; c < nch_; ++c) {
        const std::int64_t i = c * coarseCap_ + next;
        cLo_[i].store(0.0f, rlx);
        cHi_[i].store(0.0f, rlx);
        cRms_[i].store(0.0f, rlx);
        cFlags_[i].fetch_and(0, rlx);
    }
}

void Ring::clearEnv(std::int64_t index) noexcept {
    if (!flags_ || envCap_ <= 0 || index < 0) return;
    const std::int64_t slot = index % envCap_;
    for (std::int64_t c = 0; c < nch_; ++c) {
        const std::int64_t i = c * envCap_ + slot;
        flags_[i].fetch_and(0, rlx);
        lo_[i].store(0.0f, rlx);
        hi_[i].store(0.0f, rlx);
        rms_[i].store(0.0f, rlx);
    }
}

// Coarse entries passed over are neither closed nor cleared, and the sums of the open one are
// dropped. Landing on bucket 100 sets the count to 4.
void Ring::skipEnv(std::int64_t n) noexcept {
    const std::int64_t now = envPos_.load() + n;
    envPos_.store(now);
    aN_ = floorMod(now, COARSE);
    resetAccumulators();
}

void Ring::wipeEnv(std::uint16_t flag) noexcept {
    if (!lo_ || !hi_ || !rms_ || !flags_ || envCap_ <= 0) return;
    for (std::int64_t i = 0; i < nch_ * envCap_; ++i) {
        lo_[i].store(0.0f, rlx);
        hi_[i].store(0.0f, rlx);
        rms_[i].store(0.0f, rlx);
        // The two steps together leave exactly `flag` set, whatever was there before.
        flags_[i].fetch_and(flag, rlx);
        flags_[i].fetch_or(flag, rlx);
    }
    if (!cLo_ || !cHi_ || !cRms_ || !cFlags_) return;
    for (std::int64_t i = 0; i < nch_ * coarseCap_; ++i) {
        cLo_[i].store(0.0f, rlx);
        cHi_[i].store(0.0f, rlx);
        cRms_[i].store(0.0f, rlx);
        cFlags_[i].fetch_and(flag, rlx);
        cFlags_[i].fetch_or(flag, rlx);
    }
}

// Unlike mark(), this does not check that the index is held: the flag goes to whichever bucket has
// the slot.
void Ring::flagAll(std::int64_t index, std::uint16_t flag) noexcept {
    if (flag == 0 || index < 0) return;
    if (flags_ && envCap_ > 0) {
        const std::int64_t slot = index % envCap_;
        for (std::int64_t c = 0; c < nch_; ++c) flags_[c * envCap_ + slot].fetch_or(flag, rlx);
    }
    if (cFlags_ && coarseCap_ > 0) {
        const std::int64_t slot = (index / COARSE) % coarseCap_;
        for (std::int64_t c = 0; c < nch_; ++c) cFlags_[c * coarseCap_ + slot].fetch_or(flag, rlx);
    }
}

std::int64_t Ring::oldestHeld() const noexcept {
    const std::int64_t ep = envPos_.load();
    if (envCap_ <= 0) return ep;
    // The open bucket takes a slot as well, hence the + 1. With 2048 slots and bucket 5000 open,
    // 2953 is the oldest held, as 2952 shares its slot with 5000.
    return std::max(ep - envCap_ + 1, envStart_);
}

void Ring::mark(std::int64_t ch, std::int64_t index, std::uint16_t flag) noexcept {
    if (!flags_ || envCap_ <= 0 || ch < 0 || ch >= nch_ || flag == 0 || index < 0) return;
    // The bucket being filled was cleared when it opened, so its mark stays
    // with it; a later index shares a slot with a held, older bucket.
    if (index < oldestHeld() || index > envPos_.load()) return;
    flags_[ch * envCap_ + index % envCap_].fetch_or(flag, rlx);
    if (cFlags_ && coarseCap_ > 0) {
        // The coarse entry is flagged directly, so a late mark also reaches one that has already
        // closed.
        cFlags_[ch * coarseCap_ + (index / COARSE) % coarseCap_].fetch_or(flag, rlx);
    }
}

void Ring::markAll(std::int64_t index, std::uint16_t flag) noexcept {
    for (std::int64_t c = 0; c < nch_; ++c) mark(c, index, flag);
}

// True only if the whole stretch is present at this moment; the writer may overtake it later,
// which slice() checks for itself.
bool Ring::holds(std::int64_t from, std::int64_t length) const noexcept {
    const std::int64_t rp = rawPos();
    return rawCap_ > 0 && length > 0 && from >= std::max(rawStart_, rp - rawCap_) && from + length <= rp;
}

// The result always has `length` samples, with zeros where nothing is held.
std::vector<float> Ring::slice(std::int64_t ch, std::int64_t from, std::int64_t length) const {
    if (!raw_ || rawCap_ <= 0 || ch < 0 || ch >= nch_ || length <= 0) return {};
    std::vector<float> out(static_cast<std::size_t>(length), 0.0f);
    const std::int64_t rp = rawPos();
    const std::int64_t lo = std::max<std::int64_t>(0, rp - rawCap_);
    const std::atomic<float>* plane = raw_.get() + ch * rawCap_;
    std::int64_t end;
    // An overflowed end would fall below `from` and break the bounds of the clamps.
    if (__builtin_add_overflow(from, length, &end)) end = INT64_MAX;
    // Positions [a, b) of the stretch are held.
    const std::int64_t a = std::clamp(lo, from, end);
    const std::int64_t b = std::clamp(rp, a, end);
    for (std::int64_t p = a; p < b; ++p) out[static_cast<std::size_t>(p - from)] = plane[p % rawCap_].load(rlx);
    // Pairs with claimRaw: a sample overwritten during the copy lies below
    // the claim, less one ring, as read now.
    std::atomic_thread_fence(std::memory_order_acquire);
    const std::int64_t front = std::max(rawFront_.load(), rawPos_.load(std::memory_order_relaxed));
    // If the writer has meanwhile claimed up to 100512, positions below 52512 are suspect and are
    // zeroed again.
    const std::int64_t lapped = std::clamp(front - rawCap_, a, b);
    std::fill(out.begin() + (a - from), out.begin() + (lapped - from), 0.0f);
    return out;
}

Ring::Entry Ring::env(std::int64_t ch, std::int64_t index) const noexcept {
    if (!lo_ || !hi_ || !rms_ || !flags_ || envCap_ <= 0 || ch < 0 || ch >= nch_ || index < 0) return {};
    // An older index shares its slot with a newer bucket, so it gives an empty entry instead of
    // that bucket's values.
    if (index < oldestHeld()) return {};
    const std::int64_t i = ch * envCap_ + index % envCap_;
    return {lo_[i].load(rlx), hi_[i].load(rlx), rms_[i].load(rlx), flags_[i].load(rlx)};
}

// The index counts coarse entries, not buckets, and its age is not checked.
Ring::Entry Ring::coarse(std::int64_t ch, std::int64_t index) const noexcept {
    if (!cLo_ || !cHi_ || !cRms_ || !cFlags_ || coarseCap_ <= 0 || ch < 0 || ch >= nch_ || index < 0) return {};
    const std::int64_t i = ch * coarseCap_ + index % coarseCap_;
    return {cLo_[i].load(rlx), cHi_[i].load(rlx), cRms_[i].load(rlx), cFlags_[i].load(rlx)};
}

namespace {

// Entries from … from+count-1 of one channel's planes, which start at its
// first slot; those below `first` are zeros.
void readStretch(const std::atomic<float>* lo, const std::atomic<float>* hi, const std::atomic<float>* rms,
                 const std::atomic<std::uint16_t>* flags, std::int64_t cap, std::int64_t first, std::int64_t from,
                 std::int64_t count, Ring::Entry* out) noexcept {
    std::int64_t k = 0;
    // Callers pass a `first` of at least 0, so negative positions end here and never reach the
    // modulo.
    for (; k < count && from + k < first; ++k) out[k] = {};
    if (k >= count) return;
    std::int64_t slot = (from + k) % cap;
    for (; k < count; ++k) {
        out[k] = {lo[slot].load(rlx), hi[slot].load(rlx), rms[slot].load(rlx), flags[slot].load(rlx)};
        // Wrapped by comparison, so the division is needed only once per stretch.
        if (++slot == cap) slot = 0;
    }
}

}  // namespace

void Ring::env(std::int64_t ch, std::int64_t from, std::int64_t count, Entry* out) const noexcept {
    if (!lo_ || !hi_ || !rms_ || !flags_ || envCap_ <= 0 || ch < 0 || ch >= nch_) {
        // A negative count would put the end of the range before its start.
        std::fill(out, out + std::max<std::int64_t>(count, 0), Entry{});
        return;
    }
    const std::int64_t at = ch * envCap_;
    // The oldest held bucket is read once, so one limit applies to the whole stretch.
    readStretch(&lo_[at], &hi_[at], &rms_[at], &flags_[at], envCap_, std::max<std::int64_t>(oldestHeld(), 0), from,
                count, out);
}

void Ring::coarse(std::int64_t ch, std::int64_t from, std::int64_t count, Entry* out) const noexcept {
    if (!cLo_ || !cHi_ || !cRms_ || !cFlags_ || coarseCap_ <= 0 || ch < 0 || ch >= nch_) {
        std::fill(out, out + std::max<std::int64_t>(count, 0), Entry{});
        return;
    }
    const std::int64_t at = ch * coarseCap_;
    // The limit of 0 only blanks negative indices; the caller keeps the stretch within the last
    // coarseCap_ entries.
    readStretch(&cLo_[at], &cHi_[at], &cRms_[at], &cFlags_[at], coarseCap_, 0, from, count, out);
}

} // namespace qv
