// The waveform store of a run: per channel, an envelope of the last
// `seconds` (one entry per bucket), a coarse envelope (one entry per 16
// buckets) and the raw samples of the last second.
//
// One writer (the analysis); the main thread marks and reads at any time.
// Every element and position is a relaxed atomic; flag entries change only
// by fetch_or/fetch_and because both threads change them.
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
    void putRaw(std::int64_t ch, std::int64_t pos, float x) noexcept;
    void skipRaw(std::int64_t n) noexcept { rawPos_.store(rawPos_.load() + n); }
    void stepRaw(std::int64_t n) noexcept { skipRaw(n); }
    void fillRawZero(std::int64_t ch, std::int64_t from, std::int64_t count) noexcept;
    void putEnv(std::int64_t ch, std::int64_t index, float lo, float hi, float rms) noexcept;
    void stepEnv() noexcept;
    void clearEnv(std::int64_t index) noexcept;
    void skipEnv(std::int64_t n) noexcept;
    void wipeEnv(std::uint16_t flag) noexcept;
    // OR a flag into every channel's envelope and coarse entry of a bucket (hole feed).
    void flagAll(std::int64_t index, std::uint16_t flag) noexcept;

    // Marks: the main thread.
    void mark(std::int64_t ch, std::int64_t index, std::uint16_t flag) noexcept;
    void markAll(std::int64_t index, std::uint16_t flag) noexcept;

    // Reads: the main thread.
    bool holds(std::int64_t from, std::int64_t length) const noexcept;
    std::vector<float> slice(std::int64_t ch, std::int64_t from, std::int64_t length) const;
    Entry env(std::int64_t ch, std::int64_t index) const noexcept;
    Entry coarse(std::int64_t ch, std::int64_t index) const noexcept;

    std::int64_t nch() const noexcept { return nch_; }
    double sr() const noexcept { return sr_; }
    std::int64_t bucket() const noexcept { return bucket_; }
    std::int64_t envCap() const noexcept { return envCap_; }
    std::int64_t coarseCap() const noexcept { return coarseCap_; }
    std::int64_t rawCap() const noexcept { return rawCap_; }
    std::int64_t envPos() const noexcept { return envPos_.load(); }
    std::int64_t rawPos() const noexcept { return rawPos_.load(); }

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
    Relaxed<std::int64_t> envPos_{0};
    Relaxed<std::int64_t> rawPos_{0};
    // Coarse accumulators: the writer's own.
    float aLo_[64] = {};
    float aHi_[64] = {};
    double aSum_[64] = {};
    std::uint16_t aFlags_[64] = {};
    std::int64_t aN_ = 0;

    void resetAccumulators() noexcept;
};

} // namespace qv
