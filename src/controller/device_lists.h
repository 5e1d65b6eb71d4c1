// The items of the lists that depend on the machine, worked out from what the
// devices report, apart from the pop-ups that show them.
#pragma once

#include <cstdint>
#include <vector>

namespace qv {

// Input channel counts for a device of n inputs: the standard counts up to
// min(n, 64), then that count itself when the list does not end with it.
std::vector<std::int64_t> inputChannelCounts(std::int64_t n);

struct RateItems {
    std::vector<double> rates;  // empty: the list shows a single "—"
    int selected = 0;
};
// The input's rates, kept to those the output offers too when `shareWithOutput`
// (and some are left); the current rate added when it is missing.
RateItems rateItems(std::vector<double> inputRates, const std::vector<double>& outputRates, bool shareWithOutput,
                    double current);

struct BufferItems {
    std::vector<std::int64_t> sizes;
    int selected = -1;  // -1: none
};
// The standard sizes within the range, then the current size when it is
// missing; a current size of 0 or less (a failed query) adds nothing.
BufferItems bufferItems(std::int64_t lo, std::int64_t hi, std::int64_t current);

}  // namespace qv
