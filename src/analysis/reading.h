// The live measurement record of one input channel.
#pragma once

#include <cstdint>

#include "analysis/seq_count.h"
#include "relaxed.h"

namespace qv {

struct Reading {
    double peak = 0;
    double rms = 0;
    double tone = 0;
    double snr = 0;
    double dc = 0;
    std::int32_t bits = 0;
    double ppm = 0;
    bool active = false;
    bool recent = false;
    std::int32_t source = -1;
    bool clipping = false;
    double held = 0;
    double level = -999;
    double reference = -999;
    double latency = -1;
    double latencyHal = -1;
    double latencyCount = -1;
    double latencyRef = -1;
    double latencyDelta = 0;
    std::int32_t pulses = 0;
    std::int32_t polarity = 0;

    bool hasLevel() const noexcept { return level > -900; }
    bool hasReference() const noexcept { return reference > -900; }
    double deviation() const noexcept {
        return (level > -900 && reference > -900) ? level - reference : 0.0;
    }
};

// One channel's reading as the analysis publishes it: every field a
// relaxed atomic, so the main thread may copy it at any time, and a
// sequence counter, so that load() never mixes two windows. The writer
// brackets every change of fields with seq.beginWrite() and seq.endWrite();
// its own single-field loads need no counter.
struct ReadingSlot {
    SeqCount seq;
    Relaxed<double> peak{0};
    Relaxed<double> rms{0};
    Relaxed<double> tone{0};
    Relaxed<double> snr{0};
    Relaxed<double> dc{0};
    Relaxed<std::int32_t> bits{0};
    Relaxed<double> ppm{0};
    Relaxed<bool> active{false};
    Relaxed<bool> recent{false};
    Relaxed<std::int32_t> source{-1};
    Relaxed<bool> clipping{false};
    Relaxed<double> held{0};
    Relaxed<double> level{-999};
    Relaxed<double> reference{-999};
    Relaxed<double> latency{-1};
    Relaxed<double> latencyHal{-1};
    Relaxed<double> latencyCount{-1};
    Relaxed<double> latencyRef{-1};
    Relaxed<double> latencyDelta{0};
    Relaxed<std::int32_t> pulses{0};
    Relaxed<std::int32_t> polarity{0};

    // A consistent copy.
    Reading load() const noexcept;
    // Writes every field as one version.
    void store(const Reading& r) noexcept;

private:
    void copyOut(Reading& r) const noexcept;
};

} // namespace qv
