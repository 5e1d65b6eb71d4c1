// The steps every row shares: its CSV row and its wall-clock date.
#include "controller/controller.h"

#include <algorithm>
#include <chrono>

#include "platform/host_time.h"

namespace qv {

void Controller::writeLast() {
    if (!settings.writeLog() || log.entries().empty()) return;
    const Entry& e = log.entries().back();
    const std::string tc = timecodeDate(e.wallClock, fps());
    logFile.write(Log::csvRow(e, startTime, tc));
}

namespace {

// Seconds as a clock duration. A position far outside the run (a saturated
// skip, a wild time base) is held a century away instead of overflowing.
Date::duration span(double s) {
    constexpr double century = 100.0 * 365 * 86400;
    if (!(s == s)) s = 0;
    s = std::clamp(s, -century, century);
    return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s));
}

}  // namespace

Date Controller::date(std::int64_t forSample) const {
    const double rate = std::max(analysis->sr, 1.0);
    const AnchorPair a = analysis->anchor();
    if (demo || a.host == 0) return startTime + span(static_cast<double>(forSample) / rate);
    const double perSec = std::max(analysis->hostPerSec.load(), 1.0);
    const double since = static_cast<double>(platform::hostDiff(platform::hostTime(), a.host)) / perSec;
    return std::chrono::system_clock::now() - span(since) +
           span((static_cast<double>(forSample) - static_cast<double>(a.pos)) / rate);
}

}  // namespace qv
