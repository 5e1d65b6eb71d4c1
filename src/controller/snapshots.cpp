// Waveform snapshots of findings and of stretches picked by hand.
#include "controller/controller.h"

namespace qv {

void Controller::processPendingSnapshots() {}

void Controller::fillWide(bool) {}

std::optional<Snapshot> Controller::withWide(const Snapshot&) const { return std::nullopt; }

std::optional<Snapshot> Controller::makeSnapshot(std::int64_t, std::int64_t, std::int64_t, double) const {
    return std::nullopt;
}

std::int64_t Controller::snapshotLength(double, Fault) const { return 0; }

void Controller::followLatestIfWanted() {}

void Controller::showSnapshot(const Entry&) {}

void Controller::showRaw(std::int64_t, std::int64_t) {}

}  // namespace qv
