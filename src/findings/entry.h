// One row of the findings log.
#pragma once

#include "findings/fault.h"
#include "findings/snapshot.h"
#include "findings/text.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace qv {

struct Entry {
    std::int64_t serial;
    Fault kind;
    std::int64_t channel; // 0-based; -1 for the whole device, stream or program
    std::int64_t sample;
    Date wallClock;
    double value;
    std::string text;
    bool cleared = false;
    // Shared, never changed once stored: a copy of the row shares it. Null: none.
    std::shared_ptr<const Snapshot> snapshot{};
    std::optional<std::string> members{}; // such as 1-4,7 or "all"
    bool counted = true;

    // sample / sr seconds; 0 without a positive rate.
    double time(double sr) const noexcept;
    // Seconds from `from` to the row's wall clock.
    double elapsed(Date from) const noexcept;
    // " 1" for channel 0; the members text, or "all", for a negative channel.
    std::string channelText() const;
};

// Rows handed to the views: one list shared by all of them. Null: no rows.
using EntryRows = std::shared_ptr<const std::vector<Entry>>;

} // namespace qv
