// Starting, restarting and stopping a run, and where "now" is in the stream.
#include "controller/controller.h"
#include "platform/host_time.h"
#include "saturate.h"

#include <cstdint>

namespace qv {

void Controller::startStop() {
    if (running) stop();
    else start(false);
}

void Controller::start(bool /*keepLog*/) {}

void Controller::restart() {}

void Controller::stop() {}

std::int64_t Controller::nowPos() const {
    const AnchorPair a = analysis->anchor();
    const double perSec = analysis->hostPerSec.load();
    if (a.host == 0 || !(perSec > 1)) return analysis->pos.load();
    const std::uint64_t now = platform::hostTime();
    const double seconds = now > a.host ? static_cast<double>(now - a.host) / perSec : 0.0;
    const std::int64_t ahead = saturateInt64(seconds * analysis->sr);
    return a.pos > INT64_MAX - ahead ? INT64_MAX : a.pos + ahead;
}

double Controller::elapsed() const {
    if (running && demo) return analysis->sr > 0 ? static_cast<double>(analysis->pos.load()) / analysis->sr : 0;
    if (running) return std::chrono::duration<double>(std::chrono::system_clock::now() - startTime).count();
    return lastElapsed;
}

void Controller::deviceListChanged() {
    if (demoRunning()) return;
    refreshDevices();
}

void Controller::formatChanged(std::uint32_t, std::uint32_t) {}

}  // namespace qv
