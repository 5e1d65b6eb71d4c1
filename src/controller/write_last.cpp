// The steps every row shares: its CSV row and its wall-clock date.
#include "controller/controller.h"

#include <algorithm>
#include <chrono>

#include "platform/host_time.h"

namespace qv {

void Controller::writeLast() {
    if (!settings.writeLog() || log.entries().empty()) return;
    const Entry& e = log.entries().back();
    const std::string tc = timecodeDate(e.wallClock, settings.fps());
    logFile.write(Log::csvRow(e, startTime, tc));
}

Date Controller::date(std::int64_t forSample) const {
    using Seconds = std::chrono::duration<double>;
    const double rate = std::max(analysis->sr, 1.0);
    const AnchorPair a = analysis->anchor();
    // A demo's dates follow its stream time, which runs faster than the clock.
    if (demo || a.host == 0) {
        return startTime + std::chrono::duration_cast<Date::duration>(Seconds(static_cast<double>(forSample) / rate));
    }
    const std::uint64_t now = platform::hostTime();
    const double perSec = std::max(analysis->hostPerSec.load(), 1.0);
    const double since = now >= a.host ? static_cast<double>(now - a.host) / perSec
                                       : -static_cast<double>(a.host - now) / perSec;
    const double ahead = static_cast<double>(forSample - a.pos) / rate;
    return std::chrono::system_clock::now() +
           std::chrono::duration_cast<Date::duration>(Seconds(ahead - since));
}

}  // namespace qv
