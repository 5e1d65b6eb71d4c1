// The waveform store of a run: per channel, an envelope of the last
// `seconds` (one entry per bucket), a coarse envelope (one entry per 16
// buckets) and the raw samples of the last second.
//
// One writer (the analysis); the main thread marks and reads at any time.
// Every element and position is an atomic; flag entries change only by
// fetch_or/fetch_and because both threads change them. The writer stores a
// block's raw samples before it moves rawPos past them, so it first claims
// the stretch (rawFront) and readers drop what it may have overwritten.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "relaxed.h"

namespace qv {

class Analysis;

class Ring {
public:
    static constexpr std::int64_t COARSE = 16;

    struct Entry {
        float lo = 0;
        float hi = 0;
        float rms = 0;
        std::uint16_t flags = 0;
    };

    Ring();
    ~Ring() = default;
    Ring(const Ring&) = delete;
    Ring& operator=(const Ring&) = delete;

    // Main thread, while no analysis runs.
    void setUp(std::int64_t nch, double sr, double seconds = 30, std::int64_t startPos = 0);
    void release() noexcept;

    // Writes: the analysis thread only.
    // Before raw samples below `end` are stored (putRaw and fillRawZero claim
    // for themselves).
    void claimRaw(std::int64_t end) noexcept;
    void putRaw(std::int64_t ch, std::int64_t pos, float x) noexcept;
    // Publishes the next n raw samples as written.
    void skipRaw(std::int64_t n) noexcept {
        rawPos_.store(rawPos_.load(std::memory_order_relaxed) + n, std::memory_order_release);
    }
    void stepRaw(std::int64_t n) noexcept { skipRaw(n); }
    void fillRawZero(std::int64_t ch, std::int64_t from, std::int64_t count) noexcept;
    void putEnv(std::int64_t ch, std::int64_t index, float lo, float hi, float rms) noexcept;
    void stepEnv() noexcept;
    void clearEnv(std::int64_t index) noexcept;
    void skipEnv(std::int64_t n) noexcept;
    void wipeEnv(std::uint16_t flag) noexcept;
    // OR a flag into every channel's envelope and coarse entry of a bucket (hole feed).
    void flagAll(std::int64_t index, std::uint16_t flag) noexcept;

    // Marks: the main thread. Only held buckets and the one being filled
    // (envPos) take a mark; any other index would land in an older bucket's
    // slot.
    void mark(std::int64_t ch, std::int64_t index, std::uint16_t flag) noexcept;
    void markAll(std::int64_t index, std::uint16_t flag) noexcept;

    // Reads: the main thread.
    // Raw samples from..from+length are published and not yet lapped; nothing
    // below the set-up position is held (a rebuild keeps no older audio).
    bool holds(std::int64_t from, std::int64_t length) const noexcept;
    // Raw samples; 0 for every position not held, also for one the writer
    // overwrote while it was copied.
    std::vector<float> slice(std::int64_t ch, std::int64_t from, std::int64_t length) const;
    // Zeros below oldestHeld().
    Entry env(std::int64_t ch, std::int64_t index) const noexcept;
    Entry coarse(std::int64_t ch, std::int64_t index) const noexcept;
    // The same for `count` indices from `from` on, into `out`: one call for a
    // stretch, as the waveform display reads one lane.
    void env(std::int64_t ch, std::int64_t from, std::int64_t count, Entry* out) const noexcept;
    void coarse(std::int64_t ch, std::int64_t from, std::int64_t count, Entry* out) const noexcept;

    std::int64_t nch() const noexcept { return nch_; }
    double sr() const noexcept { return sr_; }
    std::int64_t bucket() const noexcept { return bucket_; }
    std::int64_t envCap() const noexcept { return envCap_; }
    std::int64_t coarseCap() const noexcept { return coarseCap_; }
    std::int64_t rawCap() const noexcept { return rawCap_; }
    std::int64_t envPos() const noexcept { return envPos_.load(); }
    std::int64_t rawPos() const noexcept { return rawPos_.load(std::memory_order_acquire); }
    // The oldest envelope index still held: the kept span, and nothing below
    // the position the ring was set up at (a rebuild keeps no older audio).
    std::int64_t oldestHeld() const noexcept;

private:
    friend class Analysis;

    using FPlane = std::unique_ptr<std::atomic<float>[]>;
    using FlagPlane = std::unique_ptr<std::atomic<std::uint16_t>[]>;

    std::int64_t nch_ = 0;
    double sr_ = 48000;
    std::int64_t bucket_ = 32;
    std::int64_t envCap_ = 0;
    std::int64_t coarseCap_ = 0;
    std::int64_t rawCap_ = 0;
    FPlane lo_, hi_, rms_;
    FlagPlane flags_;
    FPlane cLo_, cHi_, cRms_;
    FlagPlane cFlags_;
    FPlane raw_;
    std::int64_t envStart_ = 0;  // envelope index of the set-up position
    std::int64_t rawStart_ = 0;  // the set-up position
    Relaxed<std::int64_t> envPos_{0};
    std::atomic<std::int64_t> rawPos_{0};  // release on write, acquire on read
    Relaxed<std::int64_t> rawFront_{0};    // raw positions below it may be stored
    // Coarse accumulators: the writer's own.
    float aLo_[64] = {};
    float aHi_[64] = {};
    double aSum_[64] = {};
    std::uint16_t aFlags_[64] = {};
    std::int64_t aN_ = 0;

    void resetAccumulators() noexcept;
};

} // namespace qv
