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

std::vector<std::string> Controller::headerLines() {
    const auto in = selectedInput();
    const auto out = selectedOutput();
    return {
        "Input           : " + (in ? in->summary() : std::string("\u2014")),
        "Output          : " + (out ? out->summary() : std::string("\u2014")),
        "Channels        : " + std::to_string(outChannels()) + " out / " + std::to_string(inChannels()) + " in",
        "Sample rate     : " + std::to_string(static_cast<std::int64_t>(analysis->sr)) + " Hz",
        "Status          : " + statusLabel->text().toStdString(),
    };
}

std::vector<std::string> Controller::reportHeader(const std::string& status) {
    std::vector<std::string> header = runHeader.empty() ? headerLines() : runHeader;
    for (std::string& line : header)
        if (line.rfind("Status", 0) == 0) line = "Status          : " + status;
    for (std::string& line : timingLines()) header.push_back(std::move(line));
    return header;
}

std::string Controller::reportText(double duration, const std::vector<std::string>& header) {
    return log.report(duration, header, [this](const Entry& e) { return timecodeDate(e.wallClock, fps()); }) +
           levelTable();
}

std::string Controller::levelTable() { return {}; }

void Controller::foldTimings() {}

std::vector<std::string> Controller::timingLines() { return {}; }

std::string Controller::roundTripText(bool, bool) { return "no pulse back yet"; }

std::optional<RoundTripFigures> Controller::roundTripFigures() { return std::nullopt; }

std::string Controller::levelSummary() { return {}; }

}  // namespace qv
