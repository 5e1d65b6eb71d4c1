// The returning pulse: on a channel carrying the test pulse, each pulse that
// comes back is found, timed at its half-height centre against the output
// unit's pulse anchors, and its round trip, polarity and count published in
// the channel's reading. Also the noise between pulses, which sets the
// detection threshold.
#pragma once

#include <cstdint>
#include <memory>

#include "analysis/reading.h"
#include "audio/pulse_anchors.h"
#include "quorvadel.h"

namespace qv {

class ReturningPulse {
public:
    struct Channel {
        std::int8_t state = 0;  // 0: waiting, 1: inside a pulse
        float peak = 0;
        std::int64_t peakAt = 0;
        std::int64_t start = 0;
        float threshold = 1;
        std::int32_t hold = 0;  // samples left in which no pulse is looked for
        float lastAmp = 0;
        double noiseRms = 0;
        bool inWin = false;
        std::int64_t count = 0;  // pulses matched, the history's length
        std::int64_t at = 0;     // position of the latest one's centre
    };

    // What a pulse is timed against: the block and its clocks.
    struct Clock {
        double sr;
        double hostPerSec;
        std::int64_t blockStart;
        std::uint64_t blockHost;
        bool sameDevice;  // the count of samples, not the host clock, gives the delay
    };

    static constexpr std::int64_t bufferLength = 1024;
    static constexpr std::int64_t history = 8;

    ReturningPulse();

    void reset(std::int64_t c) noexcept { ch[c] = {}; }
    // Once per block: the output's latest pulse anchors and the thread lag.
    void takeAnchors(PulseAnchors* anchors, std::uint64_t hostTime, std::uint64_t entry) noexcept;
    void dropAnchors() noexcept { anchorCount_ = 0; }
    void resetLag() noexcept;
    // Samples offset..end-1 of channel c's plane, at stream position pos + i.
    void feed(std::int64_t c, const float* plane, std::int64_t pos, bool settled, std::int64_t offset,
              std::int64_t end, const Clock& clock, ReadingSlot& reading) noexcept;
    // Window close: the noise of a window without a pulse.
    void noteNoise(std::int64_t c, double rms) noexcept;
    // The latest round trip of channel c, in samples.
    double lastRoundTrip(std::int64_t c) const noexcept;

    // The median of the last min(n, count) entries of channel ch's history.
    static double medianOfLast(const double* hist, std::int64_t ch, std::int64_t count, std::int64_t n,
                               double* scratch) noexcept;

    Channel ch[MAXCH];

private:
    void measure(std::int64_t c, std::int64_t p, const Clock& clock, ReadingSlot& reading) noexcept;

    std::unique_ptr<float[]> buf_;  // the last bufferLength samples of every channel
    std::unique_ptr<double[]> roundTrip_;
    std::unique_ptr<double[]> viaHost_;
    std::unique_ptr<double[]> viaCount_;
    std::unique_ptr<std::int8_t[]> sign_;
    std::unique_ptr<double[]> scratch_;
    std::unique_ptr<PulseAnchor[]> anchorBuf_;
    std::int64_t anchorCount_ = 0;
    std::uint64_t lagCur_ = UINT64_MAX;
    std::uint64_t lagPrev_ = UINT64_MAX;
    std::int64_t lagBlocks_ = 0;
};

} // namespace qv
