// A demo source feeding an analysis directly, with the run switches the
// controller sets for a demo (tone script, or pulse mode for the round trip).
#pragma once

#include <cstdint>

#include "analysis/analysis.h"
#include "audio/demo_source.h"

namespace qv::test {

inline void connectDemo(Analysis& a, DemoSource& demo, std::int64_t nch, double sr, bool pulse) {
    a.loopback = true;
    a.toneMode = !pulse;
    a.smoothSlope = !pulse;
    a.fixedFrequency = 0;
    a.fedChannels = nch;
    a.outLevel = 0.1;
    a.constantSignal = !pulse;
    a.dcCheck = !pulse;
    a.levelCheck = !pulse;
    a.minSilence = 0.0005;
    a.latencyCheck = pulse;
    a.anchors = demo.anchors;
    a.sameDevice = true;
    a.latencyTolerance = 0.5;
    a.setUp(nch, sr, 30, 0);
    demo.pulse = pulse;
    demo.setUp(nch, sr, 0.1);
    demo.onBlock = [&a](const float* const* planes, std::int64_t n, std::int64_t frames, std::uint64_t host,
                        std::int64_t gap) { a.process(planes, n, frames, host, host, gap, 0, 0); };
}

} // namespace qv::test
