// Waveform snapshots of findings and of stretches picked by hand.
#include "controller/controller.h"

namespace qv {

void Controller::showRaw(std::int64_t, std::int64_t) {}

}  // namespace qv
