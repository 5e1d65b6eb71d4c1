// The figures of one round-trip measurement that the round-trip panel shows.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace qv {

class Analysis;

// One round-trip measurement as the round-trip panel draws it; samples are at the input's rate.
struct RoundTripFigures {
    // A run of adjacent channels (0-based, inclusive) sharing one round trip.
    struct Group {
        int64_t from = 0;
        int64_t to = 0;
        double trip = 0;  // samples

        friend bool operator==(const Group&, const Group&) = default;
    };

    double lo = 0;         // smallest measured round trip over the measured channels
    double hi = 0;         // largest measured round trip
    double hwLo = 0;       // smallest round trip the hardware reports
    double hwHi = 0;       // largest round trip the hardware reports
    int64_t claimed = 0;   // the round trip the devices claim
    int64_t channels = 0;  // channels measured
    int64_t inverted = 0;  // channels arriving with inverted polarity
    double sr = 48000;     // turns samples into milliseconds
    std::vector<Group> groups;

    RoundTripFigures() = default;
    RoundTripFigures(double lo, double hi, double hwLo, double hwHi, int64_t claimed, int64_t channels,
                     int64_t inverted, double sr = 48000, std::vector<Group> groups = {})
        : lo(lo), hi(hi), hwLo(hwLo), hwHi(hwHi), claimed(claimed), channels(channels),
          inverted(inverted), sr(sr), groups(std::move(groups)) {}

    // The part of the round trip added by buffers and safety offsets; 0 below 0.05 samples.
    double buffers() const;

    friend bool operator==(const RoundTripFigures&, const RoundTripFigures&) = default;

    // The figures of the channels whose readings hold a round trip, adjacent
    // channels within a sample of each other as one group; none when no
    // channel does. Nothing is claimed (`claimed` 0).
    static std::optional<RoundTripFigures> measured(const Analysis& a);
};

}  // namespace qv
