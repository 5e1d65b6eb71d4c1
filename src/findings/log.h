// The findings log: rows, counters, quiet windows, CSV rows and reports.
#pragma once

#include "findings/entry.h"
#include "findings/fault.h"
#include "quorvadel.h"

#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace qv {

// The optional arguments of Log::add, in the order of its labels.
struct LogAddOptions {
    double value = 0;
    std::int64_t quiet = 0; // quiet window in samples; 0: none
    bool cleared = false;
    std::shared_ptr<const Snapshot> snapshot{};  // null: none
    std::optional<std::vector<std::int64_t>> members{}; // 0-based channels of a many-channel row
    bool allMembers = false;
    std::int64_t side = 0; // keeps separate quiet windows for one kind and channel
    bool counted = true;
};

class Log {
public:
    using Entries = std::deque<Entry>;
    using Counts = std::array<std::int64_t, faultCount>;
    using ChannelCounts = std::array<std::int64_t, MAXCH>;
    // The timecode text of a row.
    using Timecode = std::function<std::string(const Entry&)>;

    static constexpr std::int64_t defaultMaxRows = 20000;

    Log() = default;

    // Adds a row, or folds a repeat within the quiet window of its key and
    // returns false. `sr` is not used by the log.
    bool add(Fault kind, std::int64_t channel, std::int64_t sample, double sr, Date at, std::string text,
             LogAddOptions options = {});
    void clear(bool keepSerial = false);
    // Counts n findings without a row; nothing happens for n <= 0.
    void countOnly(Fault kind, std::int64_t n, std::int64_t channel, bool stream = false);
    void setSnapshot(std::int64_t serial, Snapshot snapshot);
    // The row of a serial; null when it was trimmed or never there. Valid
    // until the log changes.
    const Entry* entry(std::int64_t serial) const;
    // Gives the row a new snapshot with the overview; holders of the old one
    // keep it as it was.
    void setWide(std::int64_t serial, std::vector<float> lo, std::vector<float> hi, std::int64_t start,
                 std::int64_t bucket);

    std::int64_t lastSerial() const noexcept;
    std::int64_t total() const noexcept;
    std::int64_t seriousTotal() const noexcept;

    const Entries& entries() const noexcept { return entries_; }
    const Counts& counts() const noexcept { return counts_; }
    const ChannelCounts& perChannel() const noexcept { return perChannel_; }
    const Counts& streamCounts() const noexcept { return streamCounts_; }
    std::int64_t maxRows() const noexcept { return maxRows_; }
    // Drops the oldest rows at once when the log now holds more.
    void setMaxRows(std::int64_t rows);

    // Called after every change (add, countOnly, clear).
    std::function<void()> onChange;
    // Rows whose snapshot still wants its wide overview.
    std::vector<std::int64_t> wideWanted;

    // CSV rows.
    static constexpr std::string_view csvHeader =
        "no;timecode;elapsed;wall clock;sample;type;channel;value;description\n";
    // yyyy-MM-dd HH:mm:ss.SSS in local time.
    static std::string wallClock(Date date);
    static std::optional<Date> parseWallClock(std::string_view text);
    static std::string csvRow(const Entry& e, Date start, std::string_view tc);
    std::string csv(Date start, const Timecode& tc) const;

    // The text report.
    std::string report(double duration, const std::vector<std::string>& header, const Timecode& tc) const;
    static std::string overview(const Entries& entries);
    static std::string pattern(const Entry& e);
    struct Parts {
        std::string who;
        std::vector<std::string> lines;
    };
    static Parts parts(const Entry& e);
    static std::string block(const Entry& e, std::string_view tc);

    // The report rebuilt from the text of a CSV log; never fails.
    static std::string reportFromCSV(std::string_view csv);

private:
    void countRow(Fault kind, std::int64_t channel, const std::vector<std::int64_t>* members);
    void trim();
    void changed() const;
    const Entry* find(std::int64_t serial) const;
    Entry* find(std::int64_t serial);

    Entries entries_;
    Counts counts_{};
    ChannelCounts perChannel_{};
    Counts streamCounts_{};
    std::int64_t serial_ = 0;
    std::unordered_map<std::int64_t, std::int64_t> lastAt_;
    std::int64_t maxRows_ = defaultMaxRows;
};

} // namespace qv
