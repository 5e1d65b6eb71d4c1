// A fault bench: renders a stream with our Generator, passes it through
// faults injected at known samples and channels, cuts it into blocks with
// host times and feeds Analysis::process, as the capture side would.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "analysis/analysis.h"
#include "analysis/raw_finding.h"
#include "analysis/reading.h"
#include "audio/test_signal.h"

namespace qv::bench {

enum class Inject {
    zeros,         // a run of zero samples [at, at+length)
    timeGap,       // frames [at, at+length) never delivered: a gap in the block sample times
    dead,          // zero from `at` on
    spike,         // `value` added at sample `at`
    step,          // `value` added over [at, at+length)
    dropSample,    // the sample at `at` is lost: the stream slips ahead by one
    repeatSample,  // the sample at `at` comes twice: the stream slips back by one
    clip,          // x * value, clamped to ±1, over [at, at+length)
    bits,          // quantised to `value` bits (16, 20, 24) from `at` on
    noise,         // uniform white noise of rms `value` added from `at` on
    gain,          // multiplied by `value` from `at` on (a level change; -1 inverts)
    swap,          // channel and channel2 exchange their signals from `at` on
    ppm,           // the input clock runs `value` ppm slow from the start: tones read +value ppm
    delay,         // the stream arrives `length` samples late from `at` on (returning pulses)
    dc,            // `value` added from `at` on
    repeatBlock,   // [at, at+length) repeats the `length` samples before it
};

struct Injection {
    Inject kind;
    int channel = 0;  // -1: every channel
    std::int64_t at = 0;
    std::int64_t length = 0;
    double value = 0;
    int channel2 = -1;
};

struct Stream {
    TestSignal signal = TestSignal::tonePerChannel;
    int channels = 4;
    double sr = 48000;
    double level = 0.1;  // linear
    double seconds = 8;
    int sensitivity = 1;
    std::vector<Injection> faults;
    std::int64_t block = 512;       // fixed block length...
    std::uint64_t randomBlocks = 0; // ...or, when not 0, random lengths 1...maxRandom from this seed
    std::int64_t maxRandom = 1024;
};

struct Outcome {
    std::vector<RawFinding> findings;
    std::vector<Reading> readings;  // at the end, per channel
    std::int64_t missed = 0;
    std::int64_t windows = 0;
    std::int64_t pos = 0;
    std::int32_t majorityBits = -1;
};

// The switches a run of this signal gets (generator on, one device).
void configure(Analysis& a, const Stream& s);

// Runs the stream through a fresh engine. `atBlock`, when given, sees the
// engine after every block.
Outcome run(const Stream& s, const std::function<void(const Analysis&)>& atBlock = {});

// The input stream the engine is fed (faults applied, time gaps left in as
// the frames that were never delivered). For expectations on short streams.
std::vector<std::vector<float>> render(const Stream& s);

} // namespace qv::bench
