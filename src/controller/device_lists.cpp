/*
 * Builds the entries for three device-dependent lists: channel counts, sample rates and buffer
 * sizes. The functions share no state; each filters candidates by what the device allows and then
 * adds the device's own positive figure if it is absent, so that a setting outside the usual steps
 * can still be shown.
 */
#include "controller/device_lists.h"

#include <algorithm>
#include <cmath>

#include "quorvadel.h"

namespace qv {

std::vector<std::int64_t> inputChannelCounts(std::int64_t n) {
    const std::int64_t m = std::min<std::int64_t>(n, MAXCH);
    std::vector<std::int64_t> counts;
    for (std::int64_t c : {1, 2, 4, 6, 8, 12, 16, 24, 32, 40, 48, 56, 64})
        if (c <= m) counts.push_back(c);
    // 18 inputs give 1, 2, 4, 6, 8, 12, 16 and then 18; 16 inputs end at 16 without a duplicate,
    // and 0 inputs give an empty list.
    if (m > 0 && (counts.empty() || counts.back() != m)) counts.push_back(m);
    return counts;
}

RateItems rateItems(std::vector<double> rates, const std::vector<double>& outputRates, bool shareWithOutput,
                    double current) {
    if (shareWithOutput) {
        std::vector<double> both;
        for (double r : rates)
            if (std::find(outputRates.begin(), outputRates.end(), r) != outputRates.end()) both.push_back(r);
        if (!both.empty()) rates = std::move(both);
    }
    // Rates are doubles, so less than 1 apart counts as equal: 44099.6 selects 44100 instead of
    // adding a second entry.
    const auto near = [current](double r) { return std::abs(r - current) < 1; };
    if (current > 0 && std::none_of(rates.begin(), rates.end(), near)) {
        rates.push_back(current);
        std::sort(rates.begin(), rates.end());
    }
    RateItems out{std::move(rates), 0};
    const auto it = std::find_if(out.rates.begin(), out.rates.end(), near);
    if (it != out.rates.end()) out.selected = static_cast<int>(it - out.rates.begin());
    return out;
}

BufferItems bufferItems(std::int64_t lo, std::int64_t hi, std::int64_t current) {
    BufferItems out;
    for (std::int64_t size : {16, 32, 64, 128, 256, 512, 1024, 2048, 4096})
        if (lo <= size && size <= hi) out.sizes.push_back(size);
    if (current <= 0) return out;
    auto it = std::find(out.sizes.begin(), out.sizes.end(), current);
    if (it == out.sizes.end()) {
        out.sizes.push_back(current);
        // The push may have moved the storage, so the old iterator cannot be used for the index.
        it = out.sizes.end() - 1;
    }
    out.selected = static_cast<int>(it - out.sizes.begin());
    return out;
}

}  // namespace qv
