// Records of the findings pipeline that the controller keeps between drains:
// held gaps and glitches, held dead channels, confirmed lasting faults,
// latency reports of one drain, snapshot requests, output skips, echo
// windows and fell-behind episodes.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <string>

#include "analysis/raw_finding.h"
#include "findings/fault.h"
#include "findings/text.h"

namespace qv {

// A gap or glitch waiting to be grouped into a moment.
struct HeldFinding {
    RawFinding r;
    std::int64_t arrived = 0;  // analysis position at the drain that took it
};

// A confirmed dead channel waiting to be grouped with others.
struct HeldDead {
    RawFinding r;
    std::string text;
    std::int64_t arrived = 0;
};

// A lasting fault that was confirmed and is considered present.
struct StickyFault {
    Fault kind = Fault::dropout;
    std::int64_t channel = 0;
    std::int64_t since = 0;  // sample of the confirming report (latency: of the last move)
    std::int64_t last = 0;   // analysis position at the latest report
    double value = 0;        // extra of the report that set `since`
};

// One latency report of a drain.
struct LatencyReport {
    std::int64_t ch = 0;
    std::int64_t sample = 0;
    double value = 0;  // round trip in samples
    double extra = 0;  // change of the round trip in samples
    std::string text;
};

// A row that wants a waveform snapshot once enough audio has followed.
struct SnapshotRequest {
    std::int64_t serial = 0;
    std::int64_t channel = 0;
    std::int64_t sample = 0;
    double ms = 0;
    Fault kind = Fault::dropout;
};

// An output skip waiting to be paired or written.
struct HeldSkip {
    std::int64_t sample = 0;
    std::int64_t frames = 0;
    std::uint64_t took = 0;
    std::uint64_t cycle = 0;
};

// Input positions from…to (both included) where an output skip's hole comes back.
struct EchoWindow {
    std::int64_t from = 0;
    std::int64_t to = 0;
    std::string tc;
    std::int64_t base = 0;
};

// An open fell-behind episode.
struct BehindEpisode {
    std::int64_t pos = 0;
    std::int64_t lost = 0;
    Date at{};
};

}  // namespace qv
