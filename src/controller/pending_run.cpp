// Stand-ins for what other areas of the controller build; only enough for
// the run and the tick to work end to end.
#include "controller/controller.h"

#include "audio/devices.h"
#include "findings/text.h"
#include "interface/line_label.h"
#include "platform/host_time.h"

namespace qv {

void Controller::drainFindings() { (void)analysis->queue.drain(); }

void Controller::expireSticky() {}

Date Controller::date(std::int64_t forSample) const {
    const double rate = std::max(analysis->sr, 1.0);
    const AnchorPair a = analysis->anchor();
    const auto seconds = [](double s) {
        return std::chrono::duration_cast<Date::duration>(std::chrono::duration<double>(s));
    };
    if (demo || a.host == 0) return startTime + seconds(static_cast<double>(forSample) / rate);
    const double perSec = std::max(analysis->hostPerSec.load(), 1.0);
    const double since = static_cast<double>(platform::hostDiff(platform::hostTime(), a.host)) / perSec;
    return std::chrono::system_clock::now() - seconds(since) +
           seconds(static_cast<double>(forSample - a.pos) / rate);
}

void Controller::flushDrops(bool) {}

void Controller::processPendingSnapshots() {}

void Controller::fillWide(bool) {}

void Controller::watchdog() {}

void Controller::showSnapshot(const Entry&) {}



}  // namespace qv
